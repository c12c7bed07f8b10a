// The drawn controls: labels that show a dialog's picture through them,
// pictures, a check box drawn as two pictures, a push button drawn as up to
// five, and the bitmap that paints a dialog's background.
//
// Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/contrast.h"
#include "ui/subclassed_control_win.h"
#include "win/gdi_handles_win.h"

namespace tarnvault {

// A picture control answers this with the id of the bitmap it shows (0 when
// none). Tests and tools read the picture of a running dialog with it.
inline constexpr UINT kMsgGetPictureBitmapId = WM_APP + 0x6A0;

// The font height in logical units for a size in points on the screen:
// -(points * vertical dots per inch / 72), rounded as MulDiv rounds.
int FontHeightForPoints(int points);

// The system colours `surface` is drawn with now: nullopt unless high
// contrast is on (HighContrastOn), when the rule of ui/contrast.h chooses.
std::optional<SystemPalette> CurrentHighContrastPalette(Surface surface, DrawnState state = {});
COLORREF SystemColorValue(SystemColor color);
// The system's own brush of `color`: never deleted.
HBRUSH SystemColorBrush(SystemColor color);

// ---------------------------------------------------------------------------

// A label (STATIC) that can be drawn transparently over a dialog's bitmap
// background. While the label has the focus the Alt key is swallowed. In
// high contrast it is drawn opaque in the system's colours instead: button
// text on button face when transparent (it stands on a dialog's picture),
// window text on window when it has a background of its own.
class ClaAprStatic : public SubclassedControl {
 public:
  ClaAprStatic();

  void SetBackgroundColor(COLORREF color);
  void SetTextColor(COLORREF color);
  // Draws the text without a background: the parent's pixels show through.
  void SetTransparent();
  // Takes the background from bitmap `id` of the resources, copied from the
  // part that lies under the label (for dialogs that draw that bitmap at its
  // own size). Without an id the label keeps a snapshot of its parent's
  // pixels from its first erase instead.
  void SetBackgroundBitmap(int id);
  // Font of `face` at `points` (see FontHeightForPoints) and `weight`; the
  // previous font is deleted. False when the font could not be created (the
  // label then keeps its previous font).
  bool SetFont(std::wstring_view face, int points, int weight);
  // The label then reports clicks to its parent (STN_CLICKED).
  void EnableClicks() { EnableClickNotify(); }

  bool transparent() const noexcept { return transparent_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  HBRUSH OnControlColor(HDC dc);
  void OnEraseBackground(HDC dc);
  LRESULT OnSetText(WPARAM wparam, LPARAM lparam);

  COLORREF text_color_ = 0;
  COLORREF background_color_;
  bool transparent_ = false;
  Font font_;
  int background_bitmap_id_ = 0;
  Bitmap background_cache_;
  // Where the control's top-left corner lies in the cached image.
  POINT cache_origin_{0, 0};
};

// ---------------------------------------------------------------------------

// A picture (STATIC) showing one bitmap at its own size from the control's
// top-left corner, opaque or with a key colour left unpainted. Answers
// kMsgGetPictureBitmapId.
class ClaPictCtrl : public SubclassedControl {
 public:
  // Shows bitmap `id` opaque. True when it loaded; otherwise the picture is
  // empty and its id is 0.
  bool SetBitmap(int id);
  // Shows bitmap `id` with pixels of `key_color` unpainted (TransparentBlt).
  bool SetBitmap(int id, COLORREF key_color);
  // The picture then reports clicks to its parent (STN_CLICKED).
  void EnableClicks() { EnableClickNotify(); }

  int bitmap_id() const noexcept { return bitmap_id_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool Load(int id, bool transparent, COLORREF key_color);
  void Paint(HDC dc);
  void Redraw();

  Bitmap bitmap_;
  int bitmap_id_ = 0;
  bool transparent_ = false;
  COLORREF key_color_ = RGB(255, 255, 255);
};

// ---------------------------------------------------------------------------

// A check box (a BUTTON with BS_AUTOCHECKBOX) that looks like one of two
// bitmaps. Only its look changes: Tab reaches it, Space and clicks toggle
// it and notify the parent (BN_CLICKED), BM_GETCHECK and BM_SETCHECK hold
// its state, and accessibility tools see a check box named by its text,
// which is never drawn (a label beside it shows the words). The keyboard
// focus shows as a dotted frame round the picture. The margin the picture
// leaves in the control takes the colour of the picture's top-left pixel.
// In high contrast the system's own check box is drawn in place of the
// pictures, with the focus as a frame in the highlight colour.
// Answers kMsgGetPictureBitmapId with the bitmap it shows.
class ClaImageCheck : public SubclassedControl {
 public:
  // The pictures of the checked and the unchecked state; redraws.
  void SetImages(int checked, int unchecked);
  bool checked() const;
  // Sets the state without notifying the parent, as BM_SETCHECK does.
  void SetChecked(bool checked);
  // The id of the picture shown now (0 when it did not load).
  int shown_image_id() const;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint(HDC dc);

  Bitmap checked_image_;
  Bitmap unchecked_image_;
  int checked_id_ = 0;
  int unchecked_id_ = 0;
};

// ---------------------------------------------------------------------------

// An owner-drawn push button (BS_OWNERDRAW) made of up to five bitmaps, with
// an optional caption drawn over them. Hovering is tracked by polling the
// cursor every 50 ms while the mouse-over image is shown. The keyboard focus
// shows as the focus image, or without one as a dotted frame inside the edge
// (hidden, like every push button's, until the keyboard is used). In high contrast
// it is a plain button in the system's colours: face, outline, the caption
// (or the window text when there is none) and the focus as a frame in the
// highlight colour.
class CImageButton : public SubclassedControl {
 public:
  static constexpr UINT_PTR kHoverTimerId = 0x4C41;
  static constexpr UINT kHoverTimerMilliseconds = 50;

  // Image ids, 0 for none. When `normal` loads, the button takes that
  // bitmap's size, grown with the screen's DPI above 96 (the pictures are
  // drawn stretched to it), and keeps its position.
  void SetImages(int normal, int pressed, int focus, int mouse_over, int disabled);
  void SetTextColor(COLORREF color);
  void SetCaption(std::wstring_view caption);
  // As ClaAprStatic::SetFont.
  bool SetFont(std::wstring_view face, int points, int weight);

  int current_image_id() const noexcept { return current_id_; }
  bool hovering() const noexcept { return hovering_; }
  bool hover_timer_running() const noexcept { return timer_running_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnDrawItem(const DRAWITEMSTRUCT& item);
  void OnMouseMove();
  void OnTimer();
  LRESULT OnLeftButtonUp(WPARAM wparam, LPARAM lparam);
  void Draw(HDC dc);
  // True when the button has the keyboard focus, the window shows focus
  // marks, and no focus picture was given.
  bool WantsFocusMark() const;
  void DrawFocusMark(HDC dc, const RECT& client);
  // The button as high contrast shows it.
  void DrawPlain(HDC dc, const RECT& client, const SystemPalette& palette);
  // Shows image `id` (when it loads) and redraws when it differs.
  void ShowImage(int id);
  bool CursorInside() const;
  void StartTimer();
  void StopTimer();

  int normal_ = 0;
  int pressed_ = 0;
  int focus_ = 0;
  int mouse_over_ = 0;
  int disabled_ = 0;
  Bitmap current_;
  int current_id_ = 0;
  bool hovering_ = false;
  bool pressed_mark_ = false;
  bool timer_running_ = false;
  bool focus_mark_shown_ = false;
  std::wstring caption_;
  COLORREF text_color_ = 0;
  Font font_;
};

// ---------------------------------------------------------------------------

// One bitmap with its size, for painting dialog backgrounds.
class SizedBitmap {
 public:
  static constexpr int kStretchToClient = 1;

  // `resources` is the module holding the bitmaps; null: the process's own.
  explicit SizedBitmap(HINSTANCE resources = nullptr) noexcept;

  // Deletes any bitmap held and loads bitmap `id`. 1 on success, 0 when the
  // resource is missing (nothing is held then).
  int Load(int id);
  // mode kStretchToClient: stretched from (x, y) over the size of the client
  // area of the window `target` belongs to (a DC of no window, such as a
  // memory DC, gets the bitmap at its own size); any other mode: at its own
  // size at (x, y). Does nothing when no bitmap is held.
  void Draw(HDC target, int x, int y, int mode) const;

  bool loaded() const noexcept { return static_cast<bool>(bitmap_); }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

 private:
  HINSTANCE resources_;
  Bitmap bitmap_;
  int width_ = 0;
  int height_ = 0;
};

// A dialog's background: `picture` stretched over the client area of the
// window `dc` belongs to, or in high contrast that area filled with the
// system's button face, which the labels on it are drawn against.
void PaintDialogBackground(HDC dc, const SizedBitmap& picture);

}  // namespace tarnvault
