#include "ui/modal_dialog_win.h"

namespace tarnvault {

ModalDialog::ModalDialog(HINSTANCE resources, int template_id) noexcept
    : DialogBase(resources), template_id_(template_id) {}

INT_PTR ModalDialog::DoModal(HWND owner) {
  return ::DialogBoxParamW(resources(), MAKEINTRESOURCEW(template_id_), owner, DialogProc,
                           reinterpret_cast<LPARAM>(static_cast<DialogBase*>(this)));
}

bool ModalDialog::OnCommand(int id, int /*code*/, HWND /*control*/) {
  if (id != IDCANCEL) return false;
  End(IDCANCEL);
  return true;
}

void ModalDialog::OnException(UINT /*message*/) noexcept {
  // The caller learns of the failure from the result.
  if (window() != nullptr) ::EndDialog(window(), kDialogFailed);
}

void ModalDialog::End(INT_PTR result) {
  if (window() != nullptr) ::EndDialog(window(), result);
}

}  // namespace tarnvault
