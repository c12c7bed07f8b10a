#include "dialogs/job_dialogs_win.h"

#include <array>

#include "base/secure_wipe.h"
#include "dialogs/confirm_overwrite_dialog_win.h"
#include "dialogs/password_dialogs_win.h"

namespace tarnvault {

bool JobDialogs::TakeSavedPassword(std::u16string* password) const {
  if (saved_password_ == nullptr || !saved_password_->Exists(kSavedPasswordFileName)) return false;
  std::array<char16_t, kSavedPasswordUnits> saved{};
  const ScopedWipe wipe_saved(saved);
  std::int32_t use_saved = 0;
  ReadSavedPassword(*saved_password_, &use_saved, saved);
  if (use_saved != 1 || saved[0] == 0) return false;
  *password = saved.data();
  return true;
}

bool JobDialogs::AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting) {
  if (TakeSavedPassword(password)) {
    // With a saved password nothing is asked: the output decrypts itself
    // when the settings say so by default.
    *self_decrypting = options_.SelfDecryptDefault == 1 ? 1 : 0;
    return true;
  }
  CEnPwdDlg dialog(table_, options_, resources_);
  if (dialog.DoModal() != IDOK) return false;
  *password = dialog.password();
  *self_decrypting = dialog.self_decrypt() == 1 ? 1 : 0;
  return true;
}

bool JobDialogs::AskDecryptPassword(std::u16string* password) {
  if (TakeSavedPassword(password)) return true;
  CDePwdDlg dialog(table_, resources_);
  if (dialog.DoModal() != IDOK) return false;
  *password = dialog.password();
  return true;
}

ConfirmResult JobDialogs::AskOverwrite(std::u16string_view file_name) {
  return AskReplaceExisting(table_, file_name, resources_);
}

}  // namespace tarnvault
