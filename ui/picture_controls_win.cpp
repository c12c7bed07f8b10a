#include "ui/picture_controls_win.h"

#include <algorithm>

#include "win/high_contrast_win.h"
#include "win/screen_dpi_win.h"

namespace tarnvault {
namespace {

static_assert(static_cast<int>(SystemColor::kWindow) == COLOR_WINDOW);
static_assert(static_cast<int>(SystemColor::kWindowText) == COLOR_WINDOWTEXT);
static_assert(static_cast<int>(SystemColor::kHighlight) == COLOR_HIGHLIGHT);
static_assert(static_cast<int>(SystemColor::kButtonFace) == COLOR_BTNFACE);
static_assert(static_cast<int>(SystemColor::kGrayText) == COLOR_GRAYTEXT);
static_assert(static_cast<int>(SystemColor::kButtonText) == COLOR_BTNTEXT);

// A frame `thickness` dots wide just inside `rect`.
void DrawFrame(HDC dc, RECT rect, SystemColor color, int thickness) {
  for (int i = 0; i < thickness && rect.right > rect.left && rect.bottom > rect.top; ++i) {
    ::FrameRect(dc, &rect, SystemColorBrush(color));
    ::InflateRect(&rect, -1, -1);
  }
}

// Whether the keyboard focus is on `window` and shown (a mouse user who
// never pressed a key sees no focus marks).
bool ShowsFocus(HWND window) {
  return ::GetFocus() == window &&
         (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0;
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

}  // namespace

int FontHeightForPoints(int points) { return -::MulDiv(points, ScreenDpi(), 72); }

std::optional<SystemPalette> CurrentHighContrastPalette(Surface surface, DrawnState state) {
  return HighContrastPalette(surface, HighContrastOn(), state);
}

COLORREF SystemColorValue(SystemColor color) { return ::GetSysColor(static_cast<int>(color)); }

HBRUSH SystemColorBrush(SystemColor color) { return ::GetSysColorBrush(static_cast<int>(color)); }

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
  const auto palette =
      CurrentHighContrastPalette(transparent_ ? Surface::kDialogPicture : Surface::kPlainPage);
  if (palette) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    ::SetTextColor(dc, SystemColorValue(palette->text));
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, SystemColorValue(palette->background));
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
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
  if (const auto palette = CurrentHighContrastPalette(transparent_ ? Surface::kDialogPicture
                                                                   : Surface::kPlainPage)) {
    // No snapshot is taken meanwhile: the parent's pixels under the label
    // are the scheme's, not the picture a later normal look needs.
    ::FillRect(dc, &client, SystemColorBrush(palette->background));
    return;
  }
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
  const bool focused = ShowsFocus(hwnd());
  if (const auto palette = CurrentHighContrastPalette(
          Surface::kPictureCheck, {::IsWindowEnabled(hwnd()) == FALSE, focused})) {
    ::FillRect(dc, &client, SystemColorBrush(palette->background));
    // The system's check box, in the scheme's colours, inside the room the
    // focus frame leaves.
    RECT box = client;
    ::InflateRect(&box, -2, -2);
    const LONG side = std::min(box.right - box.left, box.bottom - box.top);
    box.right = box.left + side;
    box.bottom = box.top + side;
    if (side > 0) {
      ::DrawFrameControl(dc, &box, DFC_BUTTON,
                         DFCS_BUTTONCHECK | DFCS_FLAT | (checked() ? DFCS_CHECKED : 0U));
    }
    if (focused) DrawFrame(dc, client, palette->frame, 2);
    return;
  }
  const Bitmap& image = checked() ? checked_image_ : unchecked_image_;
  SIZE drawn{0, 0};
  if (image) {
    const Brush margin(::CreateSolidBrush(CornerColor(dc, image.get())));
    if (margin) ::FillRect(dc, &client, margin.get());
    drawn = DrawPicture(dc, image.get(), false, 0);
  }
  if (focused) {
    RECT frame{0, 0, drawn.cx > 0 ? std::min<LONG>(drawn.cx, client.right) : client.right,
               drawn.cy > 0 ? std::min<LONG>(drawn.cy, client.bottom) : client.bottom};
    ::DrawFocusRect(dc, &frame);
  }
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
    case WM_UPDATEUISTATE: {
      const LRESULT result = Default(message, wparam, lparam);
      if (WantsFocusMark() != focus_mark_shown_) ::InvalidateRect(hwnd(), nullptr, TRUE);
      return result;
    }
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

void CImageButton::Draw(HDC dc) {
  RECT client{};
  ::GetClientRect(hwnd(), &client);
  const bool disabled = ::IsWindowEnabled(hwnd()) == FALSE;
  if (const auto palette =
          CurrentHighContrastPalette(Surface::kPictureButton, {disabled, ShowsFocus(hwnd())})) {
    DrawPlain(dc, client, *palette);
    return;
  }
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
  DrawFocusMark(dc, client);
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

bool CImageButton::WantsFocusMark() const { return focus_ <= 0 && ShowsFocus(hwnd()); }

void CImageButton::DrawFocusMark(HDC dc, const RECT& client) {
  // Without a picture of its own for the focus, the button shows it as any
  // push button does: a dotted frame just inside its edge.
  focus_mark_shown_ = WantsFocusMark();
  if (!focus_mark_shown_) return;
  RECT frame = client;
  const LONG inset = std::max<LONG>(2, ScaledForScreen(SIZE{3, 3}).cx);
  ::InflateRect(&frame, -inset, -inset);
  const COLORREF old_text = ::SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF old_back = ::SetBkColor(dc, RGB(255, 255, 255));
  ::DrawFocusRect(dc, &frame);
  ::SetBkColor(dc, old_back);
  ::SetTextColor(dc, old_text);
}

void CImageButton::DrawPlain(HDC dc, const RECT& client, const SystemPalette& palette) {
  ::FillRect(dc, &client, SystemColorBrush(palette.background));
  // A focused button's frame is wider, in the highlight colour.
  DrawFrame(dc, client, palette.frame, palette.frame == SystemColor::kHighlight ? 2 : 1);
  std::wstring text = caption_;
  if (text.empty()) {
    // A picture-only button ("..."): the words it stands for.
    const int length = ::GetWindowTextLengthW(hwnd());
    text.resize(static_cast<std::size_t>(std::max(length, 0)) + 1);
    text.resize(static_cast<std::size_t>(
        std::max(::GetWindowTextW(hwnd(), text.data(), static_cast<int>(text.size())), 0)));
  }
  if (text.empty()) return;
  const int old_mode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF old_color = ::SetTextColor(dc, SystemColorValue(palette.text));
  RECT inside = client;
  {
    // The caption's font, or for a picture-only button the dialog's.
    HFONT font =
        font_ ? font_.get() : reinterpret_cast<HFONT>(::SendMessageW(hwnd(), WM_GETFONT, 0, 0));
    SelectedObject selected(dc, font);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inside,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_HIDEPREFIX);
  }
  ::SetTextColor(dc, old_color);
  ::SetBkMode(dc, old_mode);
}

void CImageButton::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const UINT state = item.itemState;
  if (const auto palette = CurrentHighContrastPalette(
          Surface::kPictureButton,
          {(state & ODS_DISABLED) != 0, (state & ODS_FOCUS) != 0 && ShowsFocus(hwnd())})) {
    // No pictures to swap: the plain button shows its state itself.
    DrawPlain(item.hDC, item.rcItem, *palette);
    return;
  }
  // The dotted frame is drawn with the picture, so a change of focus
  // redraws the whole button.
  if (WantsFocusMark() != focus_mark_shown_) ::InvalidateRect(hwnd(), nullptr, TRUE);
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
  } else if (focus_ > 0 && current_id_ == focus_ && normal_ > 0) {
    // The focus has moved on: a focus picture left standing would show two
    // controls with the keyboard at once.
    ShowImage(normal_);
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

void PaintDialogBackground(HDC dc, const SizedBitmap& picture) {
  if (const auto palette = CurrentHighContrastPalette(Surface::kDialogPicture)) {
    RECT client{};
    HWND window = ::WindowFromDC(dc);
    if (window != nullptr && ::GetClientRect(window, &client)) {
      ::FillRect(dc, &client, SystemColorBrush(palette->background));
      return;
    }
  }
  picture.Draw(dc, 0, 0, SizedBitmap::kStretchToClient);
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
