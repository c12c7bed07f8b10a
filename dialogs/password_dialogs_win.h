// The password dialogs of a job: CEnPwdDlg asks for a new password, typed
// twice, and whether the output shall decrypt itself; CDePwdDlg asks for the
// password of a container. Both run modally without an owner, take every
// visible text from the message table in its current language, and show a
// key picture that turns one frame per change of a password field.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "settings/settings_records.h"
#include "ui/controls_win.h"
#include "ui/key_picture_win.h"
#include "ui/message_table.h"
#include "ui/modal_dialog_win.h"
#include "ui/password_rules.h"

namespace tarnvault {

// The new password of an encryption, and the self-decryption switch.
//
// DoModal returns IDOK (1) once the password and its confirmation match, are
// not empty and hold only code units up to 127 (each failed check shows its
// message and keeps the dialog open); IDCANCEL (2) for Cancel, Escape or the
// close command, with no check; kDialogFailed when the dialog could not run.
class CEnPwdDlg : public ModalDialog {
 public:
  static constexpr std::size_t kPasswordLimit = 64;
  static constexpr std::size_t kConfirmationLimit = 256;

  // `table` and `options` are borrowed for the dialog's life; the switch
  // starts from options.SelfDecryptDefault. `resources` holds template 138
  // and the bitmaps; null: the process's own module.
  CEnPwdDlg(const MessageTable& table, const Options& options, HINSTANCE resources = nullptr);
  // Wipes the password.
  ~CEnPwdDlg() override;

  // After IDOK: the password, 1 to 64 characters, each at most U+007F.
  // Empty otherwise.
  const std::u16string& password() const noexcept { return password_; }
  // The self-decryption switch: 1 on, 0 off (valid after any run).
  std::int32_t self_decrypt() const noexcept { return self_decrypt_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void OnOk();

  const MessageTable& table_;
  const Options& options_;
  std::u16string password_;
  std::int32_t self_decrypt_ = 0;

  ClaLimitText password_edit_;
  ClaLimitText confirmation_edit_;
  ClaAprStatic password_label_;
  ClaAprStatic confirmation_label_;
  ClaAprStatic self_decrypt_label_;
  // The switch itself: a check box drawn as the check-mark pictures, so the
  // keyboard reaches it and screen readers announce it with its state.
  ClaImageCheck self_decrypt_check_;
  KeyPicture key_picture_;
  SizedBitmap background_;
};

// The password of a container to decrypt.
//
// DoModal returns IDOK once the password is not empty (an empty one shows
// message 46 and keeps the dialog open), IDCANCEL as CEnPwdDlg, or
// kDialogFailed.
class CDePwdDlg : public ModalDialog {
 public:
  static constexpr std::size_t kPasswordLimit = 64;

  // `table` is borrowed; `resources` holds template 139 and the bitmaps.
  explicit CDePwdDlg(const MessageTable& table, HINSTANCE resources = nullptr);
  ~CDePwdDlg() override;

  // After IDOK: the password, 1 to 64 bytes in the ANSI code page, any
  // characters. Empty otherwise.
  const std::u16string& password() const noexcept { return password_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void OnOk();

  const MessageTable& table_;
  std::u16string password_;

  ClaLimitText password_edit_;
  ClaAprStatic password_label_;
  KeyPicture key_picture_;
  SizedBitmap background_;
};

}  // namespace tarnvault
