#include "app/job_dialogs.h"

#include "app/confirm_overwrite_dialog.h"
#include "app/password_dialogs.h"

namespace tarnvault {

bool JobDialogs::AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting) {
  CEnPwdDlg dialog(table_, options_, resources_);
  if (dialog.DoModal() != IDOK) return false;
  *password = dialog.password();
  *self_decrypting = dialog.self_decrypt() == 1 ? 1 : 0;
  return true;
}

bool JobDialogs::AskDecryptPassword(std::u16string* password) {
  CDePwdDlg dialog(table_, resources_);
  if (dialog.DoModal() != IDOK) return false;
  *password = dialog.password();
  return true;
}

ConfirmResult JobDialogs::AskOverwrite(std::u16string_view file_name) {
  return AskReplaceExisting(table_, file_name, resources_);
}

}  // namespace tarnvault
