// The custom controls of the dialogs: each specialises a standard control of
// a dialog template by subclassing it (comctl32's SetWindowSubclass), so the
// templates keep plain STATIC, EDIT and BUTTON controls and the layout stays
// in the resources.
//
// Lifetime: a control object is attached to one window and follows it until
// the window is destroyed (WM_NCDESTROY detaches it) or the object dies,
// whichever comes first. The object must live at least as long as it is
// attached; dialogs keep their control objects as members. The GDI objects a
// control loads are its own and go with it.
//
// Some requests a standard control sends to its parent (WM_CTLCOLORSTATIC,
// WM_DRAWITEM) are about the control's own look. The parent hands them back
// with ReflectToControl; ModalDialog (ui/modal_dialog_win.h) does so for
// every dialog.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "win/gdi_handles_win.h"

namespace tarnvault {

// Messages reflected back to the control they concern arrive as
// kReflectedMessageBase + the original message, with the original wParam and
// lParam. The base is the one the OLE control containers use; no standard
// static, edit or button control answers that range.
inline constexpr UINT kReflectedMessageBase = WM_USER + 0x1C00;

// If `message` is one the parent reflects (WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT,
// WM_DRAWITEM) and the control it concerns answered it, stores the answer in
// *result and returns true. Otherwise returns false and the parent handles
// the message itself.
bool ReflectToControl(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);

// A picture control answers this with the id of the bitmap it shows (0 when
// none). Tests and tools read the picture of a running dialog with it.
inline constexpr UINT kMsgGetPictureBitmapId = WM_APP + 0x6A0;

// The font height in logical units for a size in points on the screen:
// -(points * vertical dots per inch / 72), rounded as MulDiv rounds.
int FontHeightForPoints(int points);

// The text of a window, a password edit's included. The caller owns the
// copy and wipes it with WipeText when done.
std::u16string ReadSecretText(HWND window);
// Overwrites the characters of `text` and empties it.
void WipeText(std::u16string& text) noexcept;


// ---------------------------------------------------------------------------

// The base of every subclassed control.
class SubclassedControl {
 public:
  SubclassedControl() = default;
  virtual ~SubclassedControl();
  SubclassedControl(const SubclassedControl&) = delete;
  SubclassedControl& operator=(const SubclassedControl&) = delete;

  // Takes over the messages of `window`. `resources` is the module whose
  // bitmaps the control loads; null means the process's own module. False
  // when the window is null, already attached, or subclassing failed.
  bool Attach(HWND window, HINSTANCE resources = nullptr);
  // Dialogs attach by control id.
  bool AttachItem(HWND dialog, int control_id, HINSTANCE resources = nullptr);
  // Gives the window its standard behaviour back. Safe when not attached.
  void Detach() noexcept;

  HWND hwnd() const noexcept { return window_; }

 protected:
  // One message of the attached window. The default passes it on.
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The standard control's handling of a message.
  LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE resources() const noexcept { return resources_; }
  // Loads a bitmap resource of `resources()`; null when it is missing.
  Bitmap LoadBitmapResource(int id) const;

  // Makes a static control send STN_CLICKED to its parent. A static without
  // SS_NOTIFY lets clicks through to the parent window, so the style is set
  // here rather than trusted to each template.
  void EnableClickNotify();

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR id, DWORD_PTR self);

  HWND window_ = nullptr;
  HINSTANCE resources_ = nullptr;
};

// ---------------------------------------------------------------------------

// A label (STATIC) that can be drawn transparently over a dialog's bitmap
// background. While the label has the focus the Alt key is swallowed.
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

// An EDIT whose text stays within a number of bytes in the ANSI code page
// (the form the password takes for the cipher). Typing and pasting follow
// the rules of ui/limit_text.h; the standard paste never runs, whether asked
// for by WM_PASTE, Ctrl+V or Shift+Insert. Text set by the program is not
// cut.
class ClaLimitText : public SubclassedControl {
 public:
  static constexpr std::size_t kDefaultLimit = 256;

  ClaLimitText() = default;
  // The edit gets its standard limit back, as it gets its other behaviour.
  ~ClaLimitText() override;
  ClaLimitText(const ClaLimitText&) = delete;
  ClaLimitText& operator=(const ClaLimitText&) = delete;

  // Call after attaching: the edit also gets the same number as its own
  // hard limit in characters (EM_LIMITTEXT; a character takes at least one
  // byte), which holds for any way of entering text this class does not
  // see, such as the context menu's Paste.
  void SetLimit(std::size_t bytes) noexcept;
  std::size_t limit() const noexcept { return limit_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool MayType(char16_t ch);
  void OnPaste();

  std::size_t limit_ = kDefaultLimit;
};

// The bytes of `text` in the system's ANSI code page.
std::size_t AnsiByteCount(std::u16string_view text);

// ---------------------------------------------------------------------------

// An EDIT with a limit in characters (EM_LIMITTEXT) that also holds for
// pastes: the first line of the clipboard's text goes in whole or not at
// all (a beep). The standard edit would cut a long paste at the limit, and a
// password cut short where the user cannot see it is not the one they meant.
// Typing stops at the limit as in the standard edit.
class ClaWholePasteEdit : public SubclassedControl {
 public:
  void SetLimit(std::size_t characters);
  std::size_t limit() const noexcept { return limit_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnPaste();

  std::size_t limit_ = 0;
};

// An EDIT that only the program writes: typed characters and every way of
// pasting (Ctrl+V, Shift+Insert, the context menu, WM_PASTE) are ignored;
// Delete, Backspace, cut and clear keep their standard effect.
class ClaReadOnlyText : public SubclassedControl {
 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// ---------------------------------------------------------------------------

// An owner-drawn push button (BS_OWNERDRAW) made of up to five bitmaps, with
// an optional caption drawn over them. Hovering is tracked by polling the
// cursor every 50 ms while the mouse-over image is shown.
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
  std::wstring caption_;
  COLORREF text_color_ = 0;
  Font font_;
};

// ---------------------------------------------------------------------------

// The shell's folder browser. Set the options, Run, then read the choice.
// Run initialises COM on the calling thread for its own duration when the
// caller has not.
class ClaFolderDialog {
 public:
  static constexpr int kFullPath = 1;
  static constexpr int kDisplayName = 0;

  // Options; the defaults are this system's: no flags, no title, the whole
  // namespace as root, no initial folder, and as owner the thread's active
  // window (the main window when the program shows one).
  void set_flags(UINT flags) noexcept { flags_ = flags; }
  // At most 256 characters are kept.
  void set_title(std::wstring_view title);
  // A special-folder id (CSIDL_*); 0 is the whole namespace.
  void set_root(int special_folder) noexcept { root_ = special_folder; }
  // The folder selected when the browser opens: a path (preferred when not
  // empty) or a special-folder id.
  void set_initial_path(std::wstring_view path) { initial_path_ = path; }
  void set_initial_special_folder(int special_folder) noexcept {
    initial_special_ = special_folder;
  }
  void set_owner(HWND owner) noexcept { owner_ = owner; }

  // 1 when the user chose a folder (path and display name are then set),
  // 2 when the browser was cancelled, -1 when a special folder could not be
  // resolved.
  int Run();

  // Copies the full path (which == kFullPath) or the display name (any other
  // value) into `buffer` of `capacity` units including the terminating NUL:
  // at most capacity - 1 characters, always terminated when capacity > 0.
  // Returns the number of characters copied (0 when empty).
  std::size_t GetPath(wchar_t* buffer, std::size_t capacity, int which) const;
  const std::wstring& path() const noexcept { return path_; }
  const std::wstring& display_name() const noexcept { return display_name_; }

 private:
  static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lparam, LPARAM data);

  UINT flags_ = 0;
  std::wstring title_;
  int root_ = 0;
  std::wstring initial_path_;
  int initial_special_ = 0;
  HWND owner_ = nullptr;
  // Valid only during Run, for the browser's initialisation callback.
  const void* initial_item_ = nullptr;
  std::wstring path_;
  std::wstring display_name_;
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

}  // namespace tarnvault
