// The base of the custom controls: each specialises a standard control of a
// dialog template by subclassing it (comctl32's SetWindowSubclass), so the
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
// with ReflectToControl; DialogBase (ui/dialog_base_win.h) does so for
// every dialog and settings page.
//
// Windows only.
#pragma once

#include <windows.h>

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

}  // namespace tarnvault
