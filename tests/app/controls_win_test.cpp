// The custom controls on real windows under the Windows message loop: the
// byte-limited edit typed and pasted into, the read-only edit, what the
// label and the picture leave on the screen, the image button's states and
// hover timer, the folder browser and the background bitmap.
#include "ui/controls_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource_ids.h"
#include "support/window_driver_win.h"
#include "win/message_pump_win.h"

namespace tarnvault {
namespace {

using testing::ChildText;
using testing::TypeText;

constexpr COLORREF kHostColor = RGB(0, 128, 0);
constexpr int kHostWidth = 400;
constexpr int kHostHeight = 300;

// Lets queued messages (timers, paints) run for `duration`.
void Pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    DispatchWaitingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A plain top-level window painted in kHostColor that hands its controls'
// look requests back to them, as the dialogs do.
class HostWindow {
 public:
  HostWindow() {
    static const ATOM kClass = [] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = Proc;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = ::CreateSolidBrush(kHostColor);  // lives with the process
      window_class.lpszClassName = L"TarnvaultControlHost";
      return ::RegisterClassW(&window_class);
    }();
    window_ =
        ::CreateWindowExW(0, MAKEINTATOM(kClass), L"host", WS_POPUP | WS_VISIBLE, 0, 0, kHostWidth,
                          kHostHeight, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow() { ::DestroyWindow(window_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return window_; }

  HWND Add(const wchar_t* window_class, DWORD style, RECT place, int id,
           const wchar_t* text = L"") {
    return ::CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, place.left,
                             place.top, place.right - place.left, place.bottom - place.top, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
  }

  // Paints the host and every control now, host first.
  void PaintNow() const {
    ::RedrawWindow(window_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR reflected = 0;
    if (ReflectToControl(message, wparam, lparam, &reflected)) return reflected;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_;
};

// The pixels of a window's client area as 0x00RRGGBB values, row by row.
std::vector<std::uint32_t> ClientPixels(HWND window, SIZE* size) {
  RECT client{};
  ::GetClientRect(window, &client);
  *size = SIZE{client.right, client.bottom};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(client.right * client.bottom));
  WindowDC dc(window);
  MemoryDC memory(dc.get());
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  Bitmap section(::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section) return {};
  {
    SelectedObject selected(memory.get(), section.get());
    ::BitBlt(memory.get(), 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
    ::GdiFlush();
    std::memcpy(pixels.data(), bits, pixels.size() * sizeof(std::uint32_t));
  }
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// The pixels of bitmap resource `id` as 0x00RRGGBB, through the same screen
// format a control draws it in.
std::vector<std::uint32_t> BitmapPixels(int id, SIZE* size) {
  Bitmap bitmap(static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                  IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
  BITMAP header{};
  if (!bitmap || ::GetObjectW(bitmap.get(), sizeof header, &header) == 0) return {};
  *size = SIZE{header.bmWidth, header.bmHeight};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(header.bmWidth * header.bmHeight));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = header.bmWidth;
  info.bmiHeader.biHeight = -header.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  WindowDC screen(nullptr);
  ::GetDIBits(screen.get(), bitmap.get(), 0, static_cast<UINT>(header.bmHeight), pixels.data(),
              &info, DIB_RGB_COLORS);
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

std::uint32_t Rgb(COLORREF color) {
  return (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}

bool PutAnsiOnClipboard(const std::string& text) {
  if (!::OpenClipboard(nullptr)) return false;
  ::EmptyClipboard();
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  bool placed = false;
  if (memory != nullptr) {
    auto* bytes = static_cast<char*>(::GlobalLock(memory));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    ::GlobalUnlock(memory);
    placed = ::SetClipboardData(CF_TEXT, memory) != nullptr;
    if (!placed) ::GlobalFree(memory);
  }
  ::CloseClipboard();
  return placed;
}

// ---------------------------------------------------------------------------

constexpr int kEditId = 100;

struct EditFixture {
  HostWindow host;
  HWND edit = host.Add(L"EDIT", ES_AUTOHSCROLL | ES_PASSWORD, RECT{10, 10, 300, 34}, kEditId);

  void Reset(const wchar_t* text, int selection_start, int selection_end) const {
    ::SetWindowTextW(edit, text);
    ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(selection_start), selection_end);
  }
  DWORD Caret() const {
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return end;
  }
};

TEST(LimitTextWinTest, TypingStopsAtTheLimitInBytes) {
  struct Case {
    const char* what;
    std::size_t limit;
    const wchar_t* text;
    int selection_start, selection_end;
    std::wstring typed;
    std::wstring result;
  };
  const Case cases[] = {
      {"stops at the limit", 5, L"", 0, 0, L"abcdefg", L"abcde"},
      {"the selection's bytes are free", 5, L"abcde", 1, 3, L"XYZ", L"aXYde"},
      {"backspace still works when full", 5, L"abcde", 5, 5, L"\b", L"abcd"},
      {"a full edit refuses more", 3, L"abc", 1, 1, L"x", L"abc"},
      {"the default limit is 256", 0, L"", 0, 0, std::wstring(300, L'd'), std::wstring(256, L'd')},
  };
  EditFixture fixture;
  for (const Case& c : cases) {
    ClaLimitText limited;
    ASSERT_TRUE(limited.Attach(fixture.edit));
    if (c.limit != 0) limited.SetLimit(c.limit);
    fixture.Reset(c.text, c.selection_start, c.selection_end);
    EXPECT_TRUE(TypeText(fixture.host.hwnd(), kEditId, c.typed));
    EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), c.result) << c.what;
  }
}

TEST(LimitTextWinTest, PasteTakesWhatFitsFromTheClipboardsAnsiText) {
  struct Case {
    const char* what;
    std::size_t limit;
    const wchar_t* text;
    int selection_start, selection_end;
    std::string clipboard;
    bool by_keyboard;  // Ctrl+V typed rather than a paste request
    std::wstring result;
    DWORD caret;
  };
  const Case cases[] = {
      {"100 characters into an empty edit", 64, L"", 0, 0, std::string(100, 'c'), false,
       std::wstring(64, L'c'), 64},
      {"over the selection, cut to the room", 6, L"abcdef", 2, 4, "XYZ", false, L"abXYef", 4},
      {"Ctrl+V takes the same way", 6, L"abcdef", 2, 4, "XYZ", true, L"abXYef", 4},
      {"a full edit refuses the paste", 6, L"abcdef", 3, 3, "XYZ", false, L"abcdef", 3},
  };
  EditFixture fixture;
  ClaLimitText limited;
  ASSERT_TRUE(limited.Attach(fixture.edit));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limited.SetLimit(c.limit);
    fixture.Reset(c.text, c.selection_start, c.selection_end);
    ASSERT_TRUE(PutAnsiOnClipboard(c.clipboard));
    ::SendMessageW(fixture.edit, c.by_keyboard ? WM_CHAR : WM_PASTE, c.by_keyboard ? 0x16 : 0, 0);
    EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), c.result);
    EXPECT_EQ(fixture.Caret(), c.caret);
  }
}

// The edit's own ways of pasting never get past the limit, and what this
// class does not see is stopped by the edit's hard limit.
TEST(LimitTextWinTest, ShiftInsertAndTheEditsOwnInsertionStayWithinTheLimit) {
  EditFixture fixture;
  ClaLimitText limited;
  ASSERT_TRUE(limited.Attach(fixture.edit));
  limited.SetLimit(8);
  EXPECT_EQ(::SendMessageW(fixture.edit, EM_GETLIMITTEXT, 0, 0), 8);

  fixture.Reset(L"", 0, 0);
  ASSERT_TRUE(PutAnsiOnClipboard(std::string(300, 'p')));
  BYTE keys[256] = {};
  ASSERT_TRUE(::GetKeyboardState(keys));
  const BYTE shift = keys[VK_SHIFT];
  keys[VK_SHIFT] = 0x80;
  ::SetKeyboardState(keys);
  ::SendMessageW(fixture.edit, WM_KEYDOWN, VK_INSERT, 0);
  keys[VK_SHIFT] = shift;
  ::SetKeyboardState(keys);
  EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), std::wstring(8, L'p'));

  fixture.Reset(L"", 0, 0);
  ::SendMessageW(fixture.edit, EM_REPLACESEL, TRUE,
                 reinterpret_cast<LPARAM>(std::wstring(300, L'q').c_str()));
  EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), std::wstring(8, L'q'));
}

TEST(ReadOnlyTextWinTest, IgnoresTypingAndPasteButNotDeletion) {
  EditFixture fixture;
  ClaReadOnlyText read_only;
  ASSERT_TRUE(read_only.Attach(fixture.edit));
  fixture.Reset(L"C:\\Output", 0, 0);
  TypeText(fixture.host.hwnd(), kEditId, L"xy\b");
  ASSERT_TRUE(PutAnsiOnClipboard("pasted"));
  ::SendMessageW(fixture.edit, WM_PASTE, 0, 0);
  EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), L"C:\\Output");

  ::SendMessageW(fixture.edit, EM_SETSEL, 2, 3);
  ::SendMessageW(fixture.edit, WM_CUT, 0, 0);
  EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), L"C:Output");
  ::SendMessageW(fixture.edit, EM_SETSEL, 0, -1);
  ::SendMessageW(fixture.edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(ChildText(fixture.host.hwnd(), kEditId), L"");
}

// ---------------------------------------------------------------------------

TEST(AprStaticWinTest, NewTextOfATransparentLabelLeavesNoTraceOfTheOld) {
  HostWindow host;
  const HWND label = host.Add(L"STATIC", SS_LEFT, RECT{20, 20, 220, 44}, 101);
  ClaAprStatic static_label;
  ASSERT_TRUE(static_label.Attach(label));
  static_label.SetTransparent();
  ::SetWindowTextW(label, L"WWWWWWWWWWWWWWWWWWWW");
  host.PaintNow();

  SIZE size{};
  const std::vector<std::uint32_t> before = ClientPixels(label, &size);
  ASSERT_FALSE(before.empty());
  // Outside the label the host shows its own colour as the screen holds it.
  SIZE host_size{};
  const std::uint32_t background = ClientPixels(host.hwnd(), &host_size)[0];
  const auto ink_right_of = [&](const std::vector<std::uint32_t>& pixels, int from_x) {
    int ink = 0;
    for (int y = 0; y < size.cy; ++y) {
      for (int x = from_x; x < size.cx; ++x) {
        if (pixels[static_cast<std::size_t>(y * size.cx + x)] != background) ++ink;
      }
    }
    return ink;
  };
  ASSERT_GT(ink_right_of(before, size.cx / 3), 0) << "the first text was not drawn";

  ::SetWindowTextW(label, L"i");
  const std::vector<std::uint32_t> after = ClientPixels(label, &size);
  EXPECT_EQ(ink_right_of(after, size.cx / 3), 0) << "the old text still shows";
  EXPECT_GT(ink_right_of(after, 0), 0) << "the new text is missing";
}

TEST(AprStaticWinTest, BackgroundBitmapShowsThePartUnderTheLabel) {
  HostWindow host;
  const RECT place{20, 30, 120, 60};
  const HWND label = host.Add(L"STATIC", SS_LEFT, place, 101);
  ClaAprStatic static_label;
  ASSERT_TRUE(static_label.Attach(label));
  static_label.SetTransparent();
  static_label.SetBackgroundBitmap(IDB_PASSWORD_BACKGROUND);
  host.PaintNow();

  SIZE bitmap_size{};
  const std::vector<std::uint32_t> bitmap = BitmapPixels(IDB_PASSWORD_BACKGROUND, &bitmap_size);
  SIZE shown_size{};
  const std::vector<std::uint32_t> shown = ClientPixels(label, &shown_size);
  ASSERT_GE(bitmap_size.cx, place.right);
  ASSERT_GE(bitmap_size.cy, place.bottom);
  int mismatches = 0;
  for (int y = 0; y < shown_size.cy; ++y) {
    for (int x = 0; x < shown_size.cx; ++x) {
      const std::uint32_t expected =
          bitmap[static_cast<std::size_t>((y + place.top) * bitmap_size.cx + x + place.left)];
      if (shown[static_cast<std::size_t>(y * shown_size.cx + x)] != expected) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AprStaticWinTest, ColoursFollowTheTransparentFlag) {
  HostWindow host;
  const HWND label = host.Add(L"STATIC", SS_LEFT, RECT{20, 20, 120, 40}, 101, L"text");
  ClaAprStatic static_label;
  ASSERT_TRUE(static_label.Attach(label));
  static_label.SetTextColor(RGB(200, 0, 0));
  static_label.SetBackgroundColor(RGB(0, 0, 200));
  const HBRUSH null_brush = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    if (transparent) static_label.SetTransparent();
    WindowDC dc(label);
    INT_PTR brush = 0;
    ASSERT_TRUE(ReflectToControl(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                                 reinterpret_cast<LPARAM>(label), &brush));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), null_brush);
    EXPECT_EQ(::GetTextColor(dc.get()), RGB(200, 0, 0));
    EXPECT_EQ(::GetBkMode(dc.get()), transparent ? TRANSPARENT : OPAQUE);
    if (!transparent) {
      EXPECT_EQ(::GetBkColor(dc.get()), RGB(0, 0, 200));
    }
  }
  // Alt is swallowed while the label has the focus.
  EXPECT_EQ(::SendMessageW(label, WM_SYSKEYDOWN, VK_MENU, 0), 0);

  ASSERT_TRUE(static_label.SetFont(L"Arial", 12, FW_BOLD));
  LOGFONTW font{};
  ASSERT_NE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)),
                         sizeof font, &font),
            0);
  EXPECT_EQ(font.lfHeight, FontHeightForPoints(12));
  EXPECT_EQ(font.lfWeight, FW_BOLD);
  EXPECT_STREQ(font.lfFaceName, L"Arial");
}

// ---------------------------------------------------------------------------

TEST(PictCtrlWinTest, TransparentFramesShowTheParentThroughTheKeyColour) {
  HostWindow host;
  const HWND picture = host.Add(L"STATIC", SS_LEFT, RECT{30, 30, 130, 130}, 102);
  ClaPictCtrl control;
  ASSERT_TRUE(control.Attach(picture));
  host.PaintNow();

  EXPECT_FALSE(control.SetBitmap(9999, RGB(255, 255, 255)));
  EXPECT_EQ(::SendMessageW(picture, kMsgGetPictureBitmapId, 0, 0), 0);
  // Each frame reaches the screen before the next, as with typing.
  ASSERT_TRUE(control.SetBitmap(IDB_KEY_0, RGB(255, 255, 255)));
  Pump(std::chrono::milliseconds(50));
  ASSERT_TRUE(control.SetBitmap(IDB_KEY_1, RGB(255, 255, 255)));
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(::SendMessageW(picture, kMsgGetPictureBitmapId, 0, 0), IDB_KEY_1);

  SIZE frame_size{};
  const std::vector<std::uint32_t> frame = BitmapPixels(IDB_KEY_1, &frame_size);
  ASSERT_FALSE(frame.empty());
  SIZE shown_size{};
  const std::vector<std::uint32_t> shown = ClientPixels(picture, &shown_size);
  SIZE host_size{};
  const std::uint32_t background = ClientPixels(host.hwnd(), &host_size)[0];
  const std::uint32_t white = Rgb(RGB(255, 255, 255));
  int white_pixels = 0;
  int mismatches = 0;
  for (int y = 0; y < std::min(frame_size.cy, shown_size.cy); ++y) {
    for (int x = 0; x < std::min(frame_size.cx, shown_size.cx); ++x) {
      const std::uint32_t source = frame[static_cast<std::size_t>(y * frame_size.cx + x)];
      if (source == white) ++white_pixels;
      const std::uint32_t expected = source == white ? background : source;
      if (shown[static_cast<std::size_t>(y * shown_size.cx + x)] != expected) ++mismatches;
    }
  }
  EXPECT_GT(white_pixels, 0) << "the frame has no key-colour pixels to test with";
  // Pixels of the first frame that the second leaves unpainted must not
  // show through.
  EXPECT_EQ(mismatches, 0);
}

TEST(PictCtrlWinTest, OpaqueBitmapIsCopiedAsItIs) {
  HostWindow host;
  const HWND picture = host.Add(L"STATIC", SS_LEFT, RECT{30, 30, 130, 130}, 102);
  ClaPictCtrl control;
  ASSERT_TRUE(control.Attach(picture));
  ASSERT_TRUE(control.SetBitmap(IDB_CHECK_ON));
  host.PaintNow();
  SIZE frame_size{};
  const std::vector<std::uint32_t> frame = BitmapPixels(IDB_CHECK_ON, &frame_size);
  SIZE shown_size{};
  const std::vector<std::uint32_t> shown = ClientPixels(picture, &shown_size);
  ASSERT_FALSE(frame.empty());
  int mismatches = 0;
  for (int y = 0; y < std::min(frame_size.cy, shown_size.cy); ++y) {
    for (int x = 0; x < std::min(frame_size.cx, shown_size.cx); ++x) {
      if (shown[static_cast<std::size_t>(y * shown_size.cx + x)] !=
          frame[static_cast<std::size_t>(y * frame_size.cx + x)]) {
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------

struct ImageButtonFixture {
  HostWindow host;
  HWND button = host.Add(L"BUTTON", BS_OWNERDRAW, RECT{40, 40, 60, 60}, 103);
  CImageButton control;

  POINT Centre() const {
    RECT rect{};
    ::GetWindowRect(button, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  void MoveCursorInside() const {
    const POINT centre = Centre();
    ::SetCursorPos(centre.x, centre.y);
    ::SendMessageW(button, WM_MOUSEMOVE, 0, 0);
  }
  void Draw(UINT state) const {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = 103;
    item.hwndItem = button;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    INT_PTR ignored = 0;
    ReflectToControl(WM_DRAWITEM, 103, reinterpret_cast<LPARAM>(&item), &ignored);
  }
};

TEST(ImageButtonWinTest, TakesTheNormalImagesSize) {
  ImageButtonFixture fixture;
  ASSERT_TRUE(fixture.control.Attach(fixture.button));
  fixture.control.SetImages(IDB_PASSWORD_BACKGROUND, 0, 0, 0, 0);
  SizedBitmap reference;
  ASSERT_EQ(reference.Load(IDB_PASSWORD_BACKGROUND), 1);
  RECT rect{};
  ::GetWindowRect(fixture.button, &rect);
  POINT corner{rect.left, rect.top};
  ::ScreenToClient(fixture.host.hwnd(), &corner);
  EXPECT_EQ(rect.right - rect.left, reference.width());
  EXPECT_EQ(rect.bottom - rect.top, reference.height());
  EXPECT_EQ(corner.x, 40);
  EXPECT_EQ(corner.y, 40);
  EXPECT_EQ(fixture.control.current_image_id(), IDB_PASSWORD_BACKGROUND);
}

TEST(ImageButtonWinTest, HoverTimerRunsOnlyWithAMouseOverImage) {
  ImageButtonFixture fixture;
  ASSERT_TRUE(fixture.control.Attach(fixture.button));

  fixture.control.SetImages(IDB_KEY_0, IDB_KEY_1, 0, 0, 0);
  fixture.MoveCursorInside();
  ::SendMessageW(fixture.button, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(fixture.control.hover_timer_running());
  EXPECT_FALSE(fixture.control.hovering());
  EXPECT_EQ(fixture.control.current_image_id(), IDB_KEY_0);

  fixture.control.SetImages(IDB_KEY_0, IDB_KEY_1, 0, IDB_KEY_2, 0);
  fixture.MoveCursorInside();
  EXPECT_TRUE(fixture.control.hovering());
  EXPECT_TRUE(fixture.control.hover_timer_running());
  EXPECT_EQ(fixture.control.current_image_id(), IDB_KEY_2);

  ::SetCursorPos(kHostWidth + 50, kHostHeight + 50);
  Pump(std::chrono::milliseconds(300));
  EXPECT_FALSE(fixture.control.hovering());
  EXPECT_FALSE(fixture.control.hover_timer_running());
  EXPECT_EQ(fixture.control.current_image_id(), IDB_KEY_0);

  // Releasing the button over it shows the mouse-over image again.
  const POINT centre = fixture.Centre();
  ::SetCursorPos(centre.x, centre.y);
  ::SendMessageW(fixture.button, WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(fixture.control.hover_timer_running());
  EXPECT_EQ(fixture.control.current_image_id(), IDB_KEY_2);
  ::SetCursorPos(kHostWidth + 50, kHostHeight + 50);
  Pump(std::chrono::milliseconds(300));
  EXPECT_FALSE(fixture.control.hover_timer_running());
}

TEST(ImageButtonWinTest, DrawStatesPickTheirImages) {
  ImageButtonFixture fixture;
  ASSERT_TRUE(fixture.control.Attach(fixture.button));
  fixture.control.SetImages(IDB_KEY_0, IDB_KEY_1, IDB_KEY_3, 0, IDB_CHECK_OFF);
  ::SetCursorPos(kHostWidth + 50, kHostHeight + 50);
  struct Step {
    UINT state;
    int image;
  };
  const Step steps[] = {
      {ODS_SELECTED | ODS_FOCUS, IDB_KEY_1},
      {ODS_FOCUS, IDB_KEY_3},
      // The focus gone, the focus picture goes with it.
      {0, IDB_KEY_0},
      {ODS_FOCUS, IDB_KEY_3},
      // A second press of the still focused button shows the pressed image
      // again.
      {ODS_SELECTED | ODS_FOCUS, IDB_KEY_1},
      {0, IDB_KEY_1},  // no state: the image stays
      {ODS_DISABLED, IDB_CHECK_OFF},
  };
  for (const Step& step : steps) {
    fixture.Draw(step.state);
    EXPECT_EQ(fixture.control.current_image_id(), step.image) << "state " << step.state;
  }
}

// ---------------------------------------------------------------------------

TEST(FolderDialogWinTest, ReturnsTheChosenFolderOrCancel) {
  wchar_t windows_folder[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryW(windows_folder, MAX_PATH), 0u);
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "OK" : "Cancel");
    ClaFolderDialog browser;
    browser.set_initial_path(windows_folder);
    testing::WindowWatcher watcher(
        testing::WindowQuery{std::wstring(testing::kDialogClass), std::nullopt},
        [&](HWND window) { testing::PressButton(window, choose ? IDOK : IDCANCEL); });
    const int result = browser.Run();
    EXPECT_TRUE(watcher.Finish()) << "the folder browser never appeared";
    EXPECT_EQ(result, choose ? 1 : 2);
    if (!choose) continue;
    EXPECT_EQ(::lstrcmpiW(browser.path().c_str(), windows_folder), 0) << browser.path().c_str();
    // What the display name reads is the shell's choice ("Windows" on
    // Windows, the full path under Wine).
    EXPECT_FALSE(browser.display_name().empty());

    wchar_t buffer[5] = {L'#', L'#', L'#', L'#', L'#'};
    EXPECT_EQ(browser.GetPath(buffer, 5, ClaFolderDialog::kFullPath), 4u);
    EXPECT_EQ(std::wstring(buffer), browser.path().substr(0, 4));
    EXPECT_EQ(browser.GetPath(buffer, 5, ClaFolderDialog::kDisplayName),
              std::min<std::size_t>(4, browser.display_name().size()));
    EXPECT_EQ(browser.GetPath(buffer, 0, ClaFolderDialog::kFullPath), 0u);
  }
}

TEST(FolderDialogWinTest, UnknownSpecialFolderFails) {
  for (const bool as_root : {true, false}) {
    SCOPED_TRACE(as_root ? "root" : "initial folder");
    ClaFolderDialog browser;
    // Beyond every special-folder id (the bits above the low byte are flags).
    constexpr int kNoSuchFolder = 0xFE;
    if (as_root) {
      browser.set_root(kNoSuchFolder);
    } else {
      browser.set_initial_special_folder(kNoSuchFolder);
    }
    // A browser that opens anyway is closed again, so the test cannot hang.
    testing::WindowWatcher watcher(
        testing::WindowQuery{std::wstring(testing::kDialogClass), std::nullopt},
        [](HWND window) { testing::DismissDialog(window); });
    EXPECT_EQ(browser.Run(), -1);
    EXPECT_FALSE(watcher.Finish()) << "the browser opened";
    wchar_t buffer[8] = {L'#'};
    EXPECT_EQ(browser.GetPath(buffer, 8, ClaFolderDialog::kFullPath), 0u);
    EXPECT_EQ(buffer[0], L'\0');
  }
}

// ---------------------------------------------------------------------------

TEST(SizedBitmapWinTest, LoadsAndStretchesOverTheClientArea) {
  SizedBitmap bitmap;
  EXPECT_EQ(bitmap.Load(9999), 0);
  EXPECT_FALSE(bitmap.loaded());
  ASSERT_EQ(bitmap.Load(IDB_CHECK_ON), 1);
  EXPECT_GT(bitmap.width(), 0);
  EXPECT_GT(bitmap.height(), 0);

  HostWindow host;
  {
    WindowDC dc(host.hwnd());
    bitmap.Draw(dc.get(), 0, 0, SizedBitmap::kStretchToClient);
  }
  // The bitmap's corner pixels land in the window's corners.
  SIZE source_size{};
  const std::vector<std::uint32_t> source = BitmapPixels(IDB_CHECK_ON, &source_size);
  SIZE shown_size{};
  const std::vector<std::uint32_t> shown = ClientPixels(host.hwnd(), &shown_size);
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(shown.front(), source.front());
  EXPECT_EQ(shown.back(), source.back());
}

}  // namespace
}  // namespace tarnvault
