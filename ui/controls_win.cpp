#include "ui/controls_win.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "base/secure_wipe.h"
#include "ui/limit_text.h"
#include "win/handles_win.h"
#include "win/screen_dpi_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// One subclass of ours per window; the object rides in the reference data.
constexpr UINT_PTR kSubclassId = 0x436C61;  // "Cla"

// The UTF-16 text of a window. Edits of this program hold passwords, so the
// owner wipes the characters when it lets them go.
class WindowText {
 public:
  explicit WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return;
    text_.resize(static_cast<std::size_t>(length) + 1);
    const int copied =
        ::GetWindowTextW(window, reinterpret_cast<wchar_t*>(text_.data()), length + 1);
    text_.resize(static_cast<std::size_t>(std::max(copied, 0)));
  }
  ~WindowText() { Wipe(text_); }
  WindowText(const WindowText&) = delete;
  WindowText& operator=(const WindowText&) = delete;

  std::u16string_view view() const noexcept { return text_; }

  static void Wipe(std::u16string& text) noexcept {
    SecureWipe(text.data(), text.size() * sizeof(char16_t));
  }

 private:
  std::u16string text_;
};

// The selection of an edit in code units.
EditState EditSelection(HWND edit, std::u16string_view text) {
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return EditState{text, start, end};
}

// The clipboard, open for one scope.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) noexcept : open_(::OpenClipboard(owner) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) ::CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool is_open() const noexcept { return open_; }

 private:
  bool open_;
};

// The clipboard's ANSI text (CF_TEXT) as UTF-16, or no value when the
// clipboard holds no text or cannot be opened.
std::optional<std::u16string> ClipboardAnsiText(HWND owner) {
  if (!::IsClipboardFormatAvailable(CF_TEXT)) return std::nullopt;
  OpenedClipboard clipboard(owner);
  if (!clipboard.is_open()) return std::nullopt;
  HANDLE data = ::GetClipboardData(CF_TEXT);
  if (data == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const char*>(::GlobalLock(data));
  if (bytes == nullptr) return std::nullopt;
  // The block may lack its terminator; never read past its size.
  const std::size_t length = strnlen(bytes, ::GlobalSize(data));
  std::u16string text;
  if (length > 0 && length <= static_cast<std::size_t>(INT_MAX)) {
    const int count = static_cast<int>(length);
    const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
    if (units > 0) {
      text.resize(static_cast<std::size_t>(units));
      ::MultiByteToWideChar(CP_ACP, 0, bytes, count, reinterpret_cast<wchar_t*>(text.data()),
                            units);
    }
  }
  ::GlobalUnlock(data);
  return text;
}

// The clipboard's Unicode text (CF_UNICODETEXT), or no value when the
// clipboard holds no text or cannot be opened.
std::optional<std::u16string> ClipboardUnicodeText(HWND owner) {
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  OpenedClipboard clipboard(owner);
  if (!clipboard.is_open()) return std::nullopt;
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::nullopt;
  const auto* units = static_cast<const char16_t*>(::GlobalLock(data));
  if (units == nullptr) return std::nullopt;
  // The block may lack its terminator; never read past its size.
  const std::size_t capacity = ::GlobalSize(data) / sizeof(char16_t);
  std::size_t length = 0;
  while (length < capacity && units[length] != 0) ++length;
  std::u16string text(units, length);
  ::GlobalUnlock(data);
  return text;
}

// `window`'s rectangle in its parent's client coordinates.
RECT RectInParent(HWND window, HWND parent) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  ::MapWindowPoints(HWND_DESKTOP, parent, corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof info, &info) == 0) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

// A picture drawn for 96 dots per inch at the size it takes on the screen,
// as the dialogs' own units grow with the screen's DPI.
SIZE ScaledForScreen(SIZE size) {
  const int dpi = ScreenDpi();
  if (dpi <= 96) return size;
  return SIZE{::MulDiv(size.cx, dpi, 96), ::MulDiv(size.cy, dpi, 96)};
}

// Draws `bitmap` at the control's top-left corner at the size it takes on
// the screen, with pixels of `key_color` left unpainted when `transparent`;
// returns that size.
SIZE DrawPicture(HDC dc, HBITMAP bitmap, bool transparent, COLORREF key_color) {
  const SIZE size = BitmapSize(bitmap);
  MemoryDC memory(dc);
  if (!memory) return SIZE{0, 0};
  SelectedObject selected(memory.get(), bitmap);
  // The pictures are drawn for 96 dots per inch; on a denser screen they
  // grow with the dialog around them, or a 144-DPI dialog would show a
  // small key in a large frame.
  const int dpi = DeviceDpi(dc);
  const int width = dpi > 96 ? ::MulDiv(size.cx, dpi, 96) : size.cx;
  const int height = dpi > 96 ? ::MulDiv(size.cy, dpi, 96) : size.cy;
  if (transparent) {
    // gdi32's name for TransparentBlt. msimg32 is not one of the libraries
    // Windows always takes from its system folder: a program importing it
    // would load a copy planted beside it, and self-decrypting programs
    // travel through download folders.
    ::GdiTransparentBlt(dc, 0, 0, width, height, memory.get(), 0, 0, size.cx, size.cy, key_color);
  } else if (width == size.cx) {
    ::BitBlt(dc, 0, 0, size.cx, size.cy, memory.get(), 0, 0, SRCCOPY);
  } else {
    const int old_mode = ::SetStretchBltMode(dc, HALFTONE);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    ::StretchBlt(dc, 0, 0, width, height, memory.get(), 0, 0, size.cx, size.cy, SRCCOPY);
    ::SetStretchBltMode(dc, old_mode);
  }
  return SIZE{width, height};
}

// The colour of a bitmap's top-left pixel.
COLORREF CornerColor(HDC compatible_with, HBITMAP bitmap) {
  MemoryDC memory(compatible_with);
  if (!memory) return ::GetSysColor(COLOR_BTNFACE);
  SelectedObject selected(memory.get(), bitmap);
  return ::GetPixel(memory.get(), 0, 0);
}

Font CreatePointFont(std::wstring_view face, int points, int weight) {
  LOGFONTW font{};
  font.lfHeight = FontHeightForPoints(points);
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  const std::size_t units = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.data(), units, font.lfFaceName);
  return Font(::CreateFontIndirectW(&font));
}

// Shell item lists are freed with the task allocator.
using ItemList = TaskMemory<ITEMIDLIST>;

ItemList SpecialFolder(int id, bool* ok) {
  ITEMIDLIST* list = nullptr;
  *ok = SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, id, &list));
  return ItemList(list);
}

// COM for the folder browser, when the thread has not set it up itself.
class ComScope {
 public:
  ComScope() noexcept
      : initialised_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (initialised_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

}  // namespace

// ---------------------------------------------------------------------------

bool ReflectToControl(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  HWND control = nullptr;
  switch (message) {
    case WM_CTLCOLORSTATIC:
      control = reinterpret_cast<HWND>(lparam);
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item != nullptr && item->CtlType != ODT_MENU) control = item->hwndItem;
      break;
    }
    default:
      return false;
  }
  if (control == nullptr) return false;
  const LRESULT answer = ::SendMessageW(control, kReflectedMessageBase + message, wparam, lparam);
  if (answer == 0) return false;
  *result = answer;
  return true;
}

int FontHeightForPoints(int points) { return -::MulDiv(points, ScreenDpi(), 72); }

// ---------------------------------------------------------------------------

SubclassedControl::~SubclassedControl() { Detach(); }

bool SubclassedControl::Attach(HWND window, HINSTANCE resources) {
  if (window == nullptr || window_ != nullptr) return false;
  if (!::SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
    return false;
  window_ = window;
  resources_ = resources != nullptr ? resources : ::GetModuleHandleW(nullptr);
  return true;
}

bool SubclassedControl::AttachItem(HWND dialog, int control_id, HINSTANCE resources) {
  return Attach(::GetDlgItem(dialog, control_id), resources);
}

void SubclassedControl::Detach() noexcept {
  if (window_ == nullptr) return;
  ::RemoveWindowSubclass(window_, SubclassProc, kSubclassId);
  window_ = nullptr;
}

LRESULT SubclassedControl::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return Default(message, wparam, lparam);
}

LRESULT SubclassedControl::Default(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefSubclassProc(window_, message, wparam, lparam);
}

Bitmap SubclassedControl::LoadBitmapResource(int id) const {
  if (id <= 0) return Bitmap();
  return Bitmap(static_cast<HBITMAP>(
      ::LoadImageW(resources_, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
}

void SubclassedControl::EnableClickNotify() {
  if (window_ == nullptr) return;
  const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
  ::SetWindowLongPtrW(window_, GWL_STYLE, style | SS_NOTIFY);
}

LRESULT CALLBACK SubclassedControl::SubclassProc(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam, UINT_PTR /*id*/,
                                                 DWORD_PTR self_data) {
  auto* self = reinterpret_cast<SubclassedControl*>(self_data);
  if (message == WM_NCDESTROY) {
    self->Detach();
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
  try {
    return self->OnMessage(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind into the window manager; the standard control
    // answers instead.
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------

ClaAprStatic::ClaAprStatic() : background_color_(::GetSysColor(COLOR_BTNFACE)) {}

void ClaAprStatic::SetBackgroundColor(COLORREF color) { background_color_ = color; }
void ClaAprStatic::SetTextColor(COLORREF color) { text_color_ = color; }
void ClaAprStatic::SetTransparent() { transparent_ = true; }

void ClaAprStatic::SetBackgroundBitmap(int id) {
  background_bitmap_id_ = id;
  background_cache_.reset();
}

bool ClaAprStatic::SetFont(std::wstring_view face, int points, int weight) {
  Font font = CreatePointFont(face, points, weight);
  if (!font) return false;
  // The label keeps drawing with the old font until it has the new one.
  if (hwnd() != nullptr)
    ::SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  font_ = std::move(font);
  return true;
}

LRESULT ClaAprStatic::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReflectedMessageBase + WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(OnControlColor(reinterpret_cast<HDC>(wparam)));
    case WM_ERASEBKGND:
      OnEraseBackground(reinterpret_cast<HDC>(wparam));
      return TRUE;
    case WM_SETTEXT:
      return OnSetText(wparam, lparam);
    case WM_SYSKEYDOWN:
      if (wparam == VK_MENU) return 0;
      break;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

HBRUSH ClaAprStatic::OnControlColor(HDC dc) {
  ::SetTextColor(dc, text_color_);
  if (transparent_) {
    ::SetBkMode(dc, TRANSPARENT);
  } else {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    ::SetBkColor(dc, background_color_);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  }
  // The static control fills its background with this brush: the null
  // brush leaves what the erase above (or the parent) put there.
  return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void ClaAprStatic::OnEraseBackground(HDC dc) {
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  if (!background_cache_) {
    HWND parent = ::GetParent(hwnd());
    if (parent == nullptr) return;
    const RECT place = RectInParent(hwnd(), parent);
    if (background_bitmap_id_ == 0) {
      // The first erase keeps what the parent painted under the label, so a
      // later change of text can restore it without the parent's help.
      WindowDC parent_dc(parent);
      if (!parent_dc) return;
      Bitmap snapshot(::CreateCompatibleBitmap(parent_dc.get(), client.right, client.bottom));
      MemoryDC memory(parent_dc.get());
      if (!snapshot || !memory) return;
      {
        SelectedObject selected(memory.get(), snapshot.get());
        ::BitBlt(memory.get(), 0, 0, client.right, client.bottom, parent_dc.get(), place.left,
                 place.top, SRCCOPY);
      }
      background_cache_ = std::move(snapshot);
      cache_origin_ = POINT{0, 0};
      return;
    }
    background_cache_ = LoadBitmapResource(background_bitmap_id_);
    if (!background_cache_) return;
    cache_origin_ = POINT{place.left, place.top};
  }
  MemoryDC memory(dc);
  if (!memory) return;
  SelectedObject selected(memory.get(), background_cache_.get());
  ::BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), cache_origin_.x, cache_origin_.y,
           SRCCOPY);
}

LRESULT ClaAprStatic::OnSetText(WPARAM wparam, LPARAM lparam) {
  // The standard static draws the new text straight over the old one; with
  // a transparent background both would stay visible. Suppress that and
  // repaint background and text together instead.
  const bool visible = ::IsWindowVisible(hwnd()) != FALSE;
  if (visible) Default(WM_SETREDRAW, FALSE, 0);
  const LRESULT result = Default(WM_SETTEXT, wparam, lparam);
  if (visible) {
    Default(WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  return result;
}

// ---------------------------------------------------------------------------

bool ClaPictCtrl::SetBitmap(int id) { return Load(id, false, key_color_); }

bool ClaPictCtrl::SetBitmap(int id, COLORREF key_color) { return Load(id, true, key_color); }

bool ClaPictCtrl::Load(int id, bool transparent, COLORREF key_color) {
  Bitmap loaded = LoadBitmapResource(id);
  transparent_ = transparent;
  key_color_ = key_color;
  if (loaded) {
    bitmap_ = std::move(loaded);
    bitmap_id_ = id;
  } else {
    bitmap_.reset();
    bitmap_id_ = 0;
  }
  Redraw();
  return bitmap_id_ != 0;
}

void ClaPictCtrl::Redraw() {
  if (hwnd() == nullptr) return;
  HWND parent = ::GetParent(hwnd());
  if (transparent_ && parent != nullptr) {
    // The key-colour pixels show the parent, so the parent repaints there
    // first; otherwise the previous picture would show through them.
    const RECT place = RectInParent(hwnd(), parent);
    ::RedrawWindow(parent, &place, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  } else {
    ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
  }
}

void ClaPictCtrl::Paint(HDC dc) {
  if (bitmap_) DrawPicture(dc, bitmap_.get(), transparent_, key_color_);
}

LRESULT ClaPictCtrl::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      Paint(reinterpret_cast<HDC>(wparam));
      return TRUE;
    case WM_PAINT: {
      // The picture was drawn by the erase that BeginPaint asks for.
      PaintScope paint(hwnd());
      return 0;
    }
    case kMsgGetPictureBitmapId:
      return bitmap_id_;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

// ---------------------------------------------------------------------------

void ClaImageCheck::SetImages(int checked, int unchecked) {
  checked_image_ = LoadBitmapResource(checked);
  unchecked_image_ = LoadBitmapResource(unchecked);
  checked_id_ = checked_image_ ? checked : 0;
  unchecked_id_ = unchecked_image_ ? unchecked : 0;
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), nullptr, FALSE);
}

bool ClaImageCheck::checked() const {
  return hwnd() != nullptr && ::SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ClaImageCheck::SetChecked(bool checked) {
  if (hwnd() != nullptr)
    ::SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int ClaImageCheck::shown_image_id() const { return checked() ? checked_id_ : unchecked_id_; }

LRESULT ClaImageCheck::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PaintScope paint(hwnd());
      if (paint.dc() != nullptr) Paint(paint.dc());
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // WM_PAINT covers the whole control
    case kMsgGetPictureBitmapId:
      return shown_image_id();
    default:
      break;
  }
  const LRESULT result = Default(message, wparam, lparam);
  // The standard button draws its new state straight away on these, not
  // through WM_PAINT; the picture goes back over that drawing.
  switch (message) {
    case BM_SETCHECK:
    case BM_SETSTATE:
    case BM_CLICK:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_SETFONT:
    case WM_UPDATEUISTATE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (::IsWindow(hwnd()) && ::IsWindowVisible(hwnd())) {
        WindowDC dc(hwnd());
        if (dc) Paint(dc.get());
      }
      break;
    default:
      break;
  }
  return result;
}

void ClaImageCheck::Paint(HDC dc) {
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  const Bitmap& image = checked() ? checked_image_ : unchecked_image_;
  SIZE drawn{0, 0};
  if (image) {
    const Brush margin(::CreateSolidBrush(CornerColor(dc, image.get())));
    if (margin) ::FillRect(dc, &client, margin.get());
    drawn = DrawPicture(dc, image.get(), false, 0);
  }
  const bool focus_hidden = (::SendMessageW(hwnd(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
  if (::GetFocus() == hwnd() && !focus_hidden) {
    RECT frame{0, 0, drawn.cx > 0 ? std::min<LONG>(drawn.cx, client.right) : client.right,
               drawn.cy > 0 ? std::min<LONG>(drawn.cy, client.bottom) : client.bottom};
    ::DrawFocusRect(dc, &frame);
  }
}

// ---------------------------------------------------------------------------

std::size_t AnsiByteCount(std::u16string_view text) {
  if (text.empty()) return 0;
  const int bytes =
      ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : text.size();
}

ClaLimitText::~ClaLimitText() {
  if (hwnd() != nullptr) ::SendMessageW(hwnd(), EM_SETLIMITTEXT, 0, 0);
}

void ClaLimitText::SetLimit(std::size_t bytes) noexcept {
  limit_ = bytes;
  if (hwnd() != nullptr) ::SendMessageW(hwnd(), EM_SETLIMITTEXT, static_cast<WPARAM>(bytes), 0);
}

LRESULT ClaLimitText::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Ctrl+V arrives as a character.
  constexpr WPARAM kPasteCharacter = 0x16;
  switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR:
      // The standard edit pastes on Ctrl+V by itself, past any filter.
      if (wparam == kPasteCharacter) {
        OnPaste();
        return 0;
      }
      if (!MayType(static_cast<char16_t>(wparam))) return 0;
      break;
    case WM_KEYDOWN:
      // So it does on Shift+Insert.
      if (wparam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0 && ::GetKeyState(VK_CONTROL) >= 0) {
        OnPaste();
        return 0;
      }
      break;
    case WM_PASTE:
      OnPaste();
      return 0;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

bool ClaLimitText::MayType(char16_t ch) {
  if (IsEditCommandCharacter(ch)) return true;
  const WindowText text(hwnd());
  return MayTypeCharacter(ch, EditSelection(hwnd(), text.view()), limit_, AnsiByteCount);
}

void ClaLimitText::OnPaste() {
  std::optional<std::u16string> clipboard = ClipboardAnsiText(hwnd());
  if (!clipboard) return;
  std::optional<PasteOutcome> outcome;
  {
    const WindowText text(hwnd());
    outcome = ComposePaste(EditSelection(hwnd(), text.view()), *clipboard, limit_, AnsiByteCount);
  }
  WindowText::Wipe(*clipboard);
  if (!outcome) return;
  ::SetWindowTextW(hwnd(), WideCStr(outcome->text));
  ::SendMessageW(hwnd(), EM_SETSEL, outcome->caret, static_cast<LPARAM>(outcome->caret));
  ::SendMessageW(hwnd(), EM_SCROLLCARET, 0, 0);
  WindowText::Wipe(outcome->text);
}

// ---------------------------------------------------------------------------

std::u16string ReadSecretText(HWND window) {
  const WindowText text(window);
  return std::u16string(text.view());
}

void WipeText(std::u16string& text) noexcept {
  WindowText::Wipe(text);
  text.clear();
}

// ---------------------------------------------------------------------------

void ClaWholePasteEdit::SetLimit(std::size_t characters) {
  limit_ = characters;
  ::SendMessageW(hwnd(), EM_SETLIMITTEXT, static_cast<WPARAM>(characters), 0);
}

LRESULT ClaWholePasteEdit::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PASTE) {
    OnPaste();
    return 0;
  }
  return Default(message, wparam, lparam);
}

void ClaWholePasteEdit::OnPaste() {
  std::optional<std::u16string> clipboard = ClipboardUnicodeText(hwnd());
  if (!clipboard) return;
  // A one-line field takes the first line, as the standard edit does.
  const std::size_t line_end = clipboard->find_first_of(u"\r\n");
  std::u16string line = clipboard->substr(0, line_end);
  WindowText::Wipe(*clipboard);
  std::size_t kept = 0;
  {
    const WindowText text(hwnd());
    const EditState state = EditSelection(hwnd(), text.view());
    const std::size_t start = std::min<std::size_t>(state.selection_start, text.view().size());
    const std::size_t end = std::clamp<std::size_t>(state.selection_end, start, text.view().size());
    kept = text.view().size() - (end - start);
  }
  if (!line.empty() && (limit_ == 0 || kept + line.size() <= limit_)) {
    ::SendMessageW(hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
  } else if (!line.empty()) {
    ::MessageBeep(MB_OK);
  }
  WindowText::Wipe(line);
}

// ---------------------------------------------------------------------------

LRESULT ClaReadOnlyText::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Ctrl+V arrives as a character.
  constexpr WPARAM kPasteCharacter = 0x16;
  switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR:
      // Printable characters and Ctrl+V go; Backspace, Ctrl+X and Ctrl+C
      // keep their standard effect like the Delete key.
      if (wparam >= 0x20 || wparam == kPasteCharacter) return 0;
      break;
    case WM_PASTE:
      return 0;
    case WM_KEYDOWN:
      // Shift+Insert pastes inside the standard edit without a WM_PASTE.
      if (wparam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0) return 0;
      break;
    case WM_CONTEXTMENU: {
      // The menu's Paste, too, bypasses WM_PASTE; read-only for the time the
      // menu is open, the edit offers it greyed out.
      Default(EM_SETREADONLY, TRUE, 0);
      const LRESULT result = Default(message, wparam, lparam);
      Default(EM_SETREADONLY, FALSE, 0);
      return result;
    }
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

// ---------------------------------------------------------------------------

void CImageButton::SetImages(int normal, int pressed, int focus, int mouse_over, int disabled) {
  normal_ = normal;
  pressed_ = pressed;
  focus_ = focus;
  mouse_over_ = mouse_over;
  disabled_ = disabled;
  if (normal <= 0) return;
  Bitmap bitmap = LoadBitmapResource(normal);
  if (!bitmap) return;
  const SIZE size = ScaledForScreen(BitmapSize(bitmap.get()));
  current_ = std::move(bitmap);
  current_id_ = normal;
  if (hwnd() != nullptr) {
    ::SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(hwnd(), nullptr, TRUE);
  }
}

void CImageButton::SetTextColor(COLORREF color) {
  text_color_ = color;
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), nullptr, TRUE);
}

void CImageButton::SetCaption(std::wstring_view caption) {
  caption_ = caption;
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), nullptr, TRUE);
}

bool CImageButton::SetFont(std::wstring_view face, int points, int weight) {
  Font font = CreatePointFont(face, points, weight);
  if (!font) return false;
  font_ = std::move(font);
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

LRESULT CImageButton::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReflectedMessageBase + WM_DRAWITEM:
      OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_ERASEBKGND:
      Draw(reinterpret_cast<HDC>(wparam));
      return TRUE;
    case WM_MOUSEMOVE:
      OnMouseMove();
      break;
    case WM_TIMER:
      if (wparam != kHoverTimerId) break;
      OnTimer();
      return 0;
    case WM_LBUTTONUP:
      return OnLeftButtonUp(wparam, lparam);
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

void CImageButton::Draw(HDC dc) {
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  if (current_) {
    const SIZE size = BitmapSize(current_.get());
    MemoryDC memory(dc);
    if (memory) {
      SelectedObject selected(memory.get(), current_.get());
      // The button has the picture's size grown with the screen (SetImages):
      // at 96 DPI a plain copy, on a denser screen the picture stretched to
      // it, as the caption's font grows too.
      if (client.right == size.cx && client.bottom == size.cy) {
        ::BitBlt(dc, 0, 0, size.cx, size.cy, memory.get(), 0, 0, SRCCOPY);
      } else {
        const int old_mode = ::SetStretchBltMode(dc, HALFTONE);
        POINT old_origin{};
        ::SetBrushOrgEx(dc, 0, 0, &old_origin);
        ::StretchBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, size.cx, size.cy,
                     SRCCOPY);
        ::SetBrushOrgEx(dc, old_origin.x, old_origin.y, nullptr);
        ::SetStretchBltMode(dc, old_mode);
      }
    }
  }
  if (caption_.empty()) return;
  const int old_mode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF old_color = ::SetTextColor(dc, text_color_);
  {
    SelectedObject selected(dc, font_.get());
    ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &client,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  ::SetTextColor(dc, old_color);
  ::SetBkMode(dc, old_mode);
}

void CImageButton::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const UINT state = item.itemState;
  if ((state & ODS_SELECTED) != 0) {
    if (pressed_ > 0 && !pressed_mark_) {
      pressed_mark_ = true;
      ShowImage(pressed_);
    }
    return;
  }
  // Any state but pressed ends the press, so the next press shows the
  // pressed image again even while the button keeps the focus.
  pressed_mark_ = false;
  if ((state & ODS_DISABLED) != 0) {
    if (disabled_ > 0) ShowImage(disabled_);
  } else if ((state & ODS_FOCUS) != 0) {
    if (focus_ > 0) ShowImage(focus_);
  }
}

void CImageButton::ShowImage(int id) {
  if (id <= 0 || id == current_id_) return;
  Bitmap bitmap = LoadBitmapResource(id);
  if (!bitmap) return;
  current_ = std::move(bitmap);
  current_id_ = id;
  ::InvalidateRect(hwnd(), nullptr, TRUE);
}

bool CImageButton::CursorInside() const {
  POINT cursor{};
  RECT rect{};
  if (!::GetCursorPos(&cursor) || !::GetWindowRect(hwnd(), &rect)) return false;
  return ::PtInRect(&rect, cursor) != FALSE;
}

void CImageButton::StartTimer() {
  timer_running_ = ::SetTimer(hwnd(), kHoverTimerId, kHoverTimerMilliseconds, nullptr) != 0;
}

void CImageButton::StopTimer() {
  ::KillTimer(hwnd(), kHoverTimerId);
  timer_running_ = false;
}

void CImageButton::OnMouseMove() {
  if (mouse_over_ <= 0 || hovering_ || !CursorInside()) return;
  hovering_ = true;
  ShowImage(mouse_over_);
  StartTimer();
}

void CImageButton::OnTimer() {
  if (!CursorInside()) {
    hovering_ = false;
    if (normal_ > 0) ShowImage(normal_);
  }
  if (!hovering_) StopTimer();
}

LRESULT CImageButton::OnLeftButtonUp(WPARAM wparam, LPARAM lparam) {
  // Without a mouse-over image there is nothing to track.
  if (mouse_over_ > 0) {
    StopTimer();
    if (CursorInside()) {
      hovering_ = true;
      ShowImage(mouse_over_);
      StartTimer();
    }
  }
  return Default(WM_LBUTTONUP, wparam, lparam);
}

// ---------------------------------------------------------------------------

void ClaFolderDialog::set_title(std::wstring_view title) {
  title_ = title.substr(0, std::min<std::size_t>(title.size(), 256));
}

int ClaFolderDialog::Run() {
  ComScope com;
  ItemList root;
  ItemList initial;
  bool ok = true;
  if (root_ != 0) {
    root = SpecialFolder(root_, &ok);
    if (!ok) return -1;
  }
  if (initial_path_.empty() && initial_special_ != 0) {
    initial = SpecialFolder(initial_special_, &ok);
    if (!ok) return -1;
  }

  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  // Without an owner the browser would open behind the program's topmost
  // windows; the active window stands in for the main window.
  info.hwndOwner = owner_ != nullptr ? owner_ : ::GetActiveWindow();
  info.pidlRoot = root.get();
  info.pszDisplayName = display_name;
  info.lpszTitle = title_.empty() ? nullptr : title_.c_str();
  info.ulFlags = flags_;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);

  initial_item_ = initial.get();
  const ItemList chosen(::SHBrowseForFolderW(&info));
  initial_item_ = nullptr;
  if (!chosen.valid()) return 2;

  wchar_t path[MAX_PATH] = {};
  path_ = ::SHGetPathFromIDListW(chosen.get(), path) ? path : L"";
  display_name_ = display_name;
  return 1;
}

int CALLBACK ClaFolderDialog::BrowseCallback(HWND window, UINT message, LPARAM /*lparam*/,
                                             LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  const auto* self = reinterpret_cast<const ClaFolderDialog*>(data);
  if (!self->initial_path_.empty()) {
    ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(self->initial_path_.c_str()));
  } else if (self->initial_item_ != nullptr) {
    ::SendMessageW(window, BFFM_SETSELECTIONW, FALSE,
                   reinterpret_cast<LPARAM>(self->initial_item_));
  }
  return 0;
}

std::size_t ClaFolderDialog::GetPath(wchar_t* buffer, std::size_t capacity, int which) const {
  if (buffer == nullptr || capacity == 0) return 0;
  const std::wstring& source = which == kFullPath ? path_ : display_name_;
  const std::size_t count = std::min(source.size(), capacity - 1);
  std::copy_n(source.data(), count, buffer);
  buffer[count] = L'\0';
  return count;
}

// ---------------------------------------------------------------------------

SizedBitmap::SizedBitmap(HINSTANCE resources) noexcept
    : resources_(resources != nullptr ? resources : ::GetModuleHandleW(nullptr)) {}

int SizedBitmap::Load(int id) {
  bitmap_.reset();
  width_ = 0;
  height_ = 0;
  if (id <= 0) return 0;
  bitmap_.reset(static_cast<HBITMAP>(
      ::LoadImageW(resources_, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
  if (!bitmap_) return 0;
  const SIZE size = BitmapSize(bitmap_.get());
  width_ = size.cx;
  height_ = size.cy;
  return 1;
}

void SizedBitmap::Draw(HDC target, int x, int y, int mode) const {
  if (!bitmap_) return;
  MemoryDC memory(target);
  if (!memory) return;
  SelectedObject selected(memory.get(), bitmap_.get());
  RECT client{};
  HWND window = mode == kStretchToClient ? ::WindowFromDC(target) : nullptr;
  if (window != nullptr && ::GetClientRect(window, &client)) {
    const int old_mode = ::SetStretchBltMode(target, HALFTONE);
    POINT old_origin{};
    ::SetBrushOrgEx(target, 0, 0, &old_origin);
    ::StretchBlt(target, x, y, client.right, client.bottom, memory.get(), 0, 0, width_, height_,
                 SRCCOPY);
    ::SetBrushOrgEx(target, old_origin.x, old_origin.y, nullptr);
    ::SetStretchBltMode(target, old_mode);
    return;
  }
  ::BitBlt(target, x, y, width_, height_, memory.get(), 0, 0, SRCCOPY);
}

}  // namespace tarnvault
