#include "ui/modal_dialog_win.h"

#include "ui/controls_win.h"

namespace tarnvault {

ModalDialog::ModalDialog(HINSTANCE resources, int template_id) noexcept
    : resources_(resources != nullptr ? resources : ::GetModuleHandleW(nullptr)),
      template_id_(template_id) {}

INT_PTR ModalDialog::DoModal(HWND owner) {
  const INT_PTR result = ::DialogBoxParamW(resources_, MAKEINTRESOURCEW(template_id_), owner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  return result;
}

bool ModalDialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  if (id != IDCANCEL) return false;
  End(IDCANCEL);
  return true;
}

INT_PTR ModalDialog::OnMessage(UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/,
                               bool* /*handled*/) {
  return 0;
}

void ModalDialog::End(INT_PTR result) {
  if (window_ != nullptr) ::EndDialog(window_, result);
}

void ModalDialog::SetItemText(int id, const wchar_t* text) const noexcept {
  ::SetDlgItemTextW(window_, id, text);
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ModalDialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<ModalDialog*>(lparam);
    ::SetWindowLongPtrW(window, DWLP_USER, lparam);
    self->window_ = window;
  } else {
    self = reinterpret_cast<ModalDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT) have no object yet.
  if (self == nullptr) return FALSE;
  try {
    return self->Dispatch(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the dialog manager; the caller learns of
    // the failure from the result.
    ::EndDialog(window, kDialogFailed);
    return FALSE;
  }
}

INT_PTR ModalDialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      return OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)) ? TRUE
                                                                                       : FALSE;
    case WM_NCDESTROY:
      window_ = nullptr;
      return FALSE;
    default:
      break;
  }
  INT_PTR reflected = 0;
  if (ReflectToControl(message, wparam, lparam, &reflected)) return reflected;
  bool handled = false;
  const INT_PTR result = OnMessage(message, wparam, lparam, &handled);
  if (!handled) return FALSE;
  // Messages that return a value other than TRUE/FALSE through the dialog
  // procedure itself (the WM_CTLCOLOR* family and a few others) are returned
  // directly; for the rest the value goes through DWLP_MSGRESULT.
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return result;
    default:
      ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

}  // namespace tarnvault
