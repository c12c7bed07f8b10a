/*
 * Lets a C++ object take over the messages of a standard window through comctl32 subclassing, with
 * the object's pointer stored as the subclass reference data. SubclassProc gets the object back
 * from that pointer and sends each message to the virtual OnMessage, whose default hands it on
 * through Default. Attach has to come before any message reaches the object, and WM_NCDESTROY or
 * the destructor detaches it. ReflectToControl lets a parent pass colour and owner-draw requests
 * back to the control they concern, as kReflectedMessageBase plus the message.
 */
#include "ui/subclassed_control_win.h"

#include <commctrl.h>

namespace tarnvault {
namespace {

// One subclass of ours per window; the object rides in the reference data.
constexpr UINT_PTR kSubclassId = 0x436C61;  // "Cla"

}  // namespace

bool ReflectToControl(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  HWND control = nullptr;
  switch (message) {
    case WM_CTLCOLORSTATIC:
      control = reinterpret_cast<HWND>(lparam);
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Menu items have no control window to reflect to, so only control items are passed back.
      if (item != nullptr && item->CtlType != ODT_MENU) control = item->hwndItem;
      break;
    }
    default:
      return false;
  }
  if (control == nullptr) return false;
  const LRESULT answer = ::SendMessageW(control, kReflectedMessageBase + message, wparam, lparam);
  // A control that does not handle the reflected message gets 0 from default processing, so 0 lets
  // the parent answer itself.
  if (answer == 0) return false;
  *result = answer;
  return true;
}

// ---------------------------------------------------------------------------

SubclassedControl::~SubclassedControl() { Detach(); }

bool SubclassedControl::Attach(HWND window, HINSTANCE resources) {
  // Refusing a second Attach keeps one subclass, under the one id, per object.
  if (window == nullptr || window_ != nullptr) return false;
  if (!::SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
    return false;
  // window_ is set only once subclassing has succeeded, so a failed Attach leaves the object
  // detached.
  window_ = window;
  resources_ = resources != nullptr ? resources : ::GetModuleHandleW(nullptr);
  return true;
}

bool SubclassedControl::AttachItem(HWND dialog, int control_id, HINSTANCE resources) {
  return Attach(::GetDlgItem(dialog, control_id), resources);
}

void SubclassedControl::Detach() noexcept {
  // Runs from WM_NCDESTROY and again from the destructor, and the second call does nothing.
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
  // Ids of zero or below give an empty bitmap without asking the system.
  if (id <= 0) return Bitmap();
  return Bitmap(static_cast<HBITMAP>(
      ::LoadImageW(resources_, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
}

void SubclassedControl::EnableClickNotify() {
  if (window_ == nullptr) return;
  // Adds SS_NOTIFY and keeps the other style bits.
  const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
  ::SetWindowLongPtrW(window_, GWL_STYLE, style | SS_NOTIFY);
}

LRESULT CALLBACK SubclassedControl::SubclassProc(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam, UINT_PTR /*id*/,
                                                 DWORD_PTR self_data) {
  auto* self = reinterpret_cast<SubclassedControl*>(self_data);
  // Detaching first clears window_, so the destructor does not try to unsubclass a window that is
  // already gone.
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

}  // namespace tarnvault
