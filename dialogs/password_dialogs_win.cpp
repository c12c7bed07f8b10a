#include "dialogs/password_dialogs_win.h"

#include <algorithm>

#include "resources/resource_ids.h"
#include "ui/accessible_text_win.h"
#include "ui/message_box.h"
#include "ui/password_rules.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// A password check failed: every such box of these dialogs has the caption
// "Message", the error icon included.
void ShowCheckFailure(const MessageTable& table, MessageId id, const MessageBoxStyle& style) {
  ShowMessage(table, id, message_id::kCaptionMessage, style);
}

// The key turns with every character typed; without a name a screen reader
// announces a nameless picture.
void NameKeyPicture(HWND dialog, const MessageTable& table) {
  SetAccessibleName(::GetDlgItem(dialog, IDC_KEY_PICTURE),
                    WideText(table.GetText(message_id::kKeyPicture)));
}

void PaintBackground(const SizedBitmap& background, WPARAM dc) {
  PaintDialogBackground(reinterpret_cast<HDC>(dc), background);
}

}  // namespace

// ---------------------------------------------------------------------------

CEnPwdDlg::CEnPwdDlg(const MessageTable& table, const Options& options, HINSTANCE resources)
    : ModalDialog(resources, IDD_ENCRYPT_PASSWORD),
      table_(table),
      options_(options),
      self_decrypt_(options.SelfDecryptDefault == 1 ? 1 : 0),
      background_(this->resources()) {}

CEnPwdDlg::~CEnPwdDlg() { WipeText(password_); }

BOOL CEnPwdDlg::OnInitDialog() {
  HWND dialog = window();
  HINSTANCE module = resources();
  background_.Load(IDB_PASSWORD_BACKGROUND);

  password_label_.AttachItem(dialog, IDC_PASSWORD_LABEL, module);
  confirmation_label_.AttachItem(dialog, IDC_CONFIRM_LABEL, module);
  self_decrypt_label_.AttachItem(dialog, IDC_SELF_DECRYPT_LABEL, module);
  password_label_.SetTransparent();
  confirmation_label_.SetTransparent();
  self_decrypt_label_.SetTransparent();
  self_decrypt_label_.EnableClicks();

  password_edit_.AttachItem(dialog, IDC_PASSWORD, module);
  confirmation_edit_.AttachItem(dialog, IDC_CONFIRM_PASSWORD, module);
  password_edit_.SetLimit(kPasswordLimit);
  confirmation_edit_.SetLimit(kConfirmationLimit);

  SetItemText(IDCANCEL, table_, message_id::kCancel);
  SetItemText(IDC_PASSWORD_LABEL, table_, message_id::kPassword);
  SetItemText(IDC_CONFIRM_LABEL, table_, message_id::kConfirmPassword);
  SetItemText(IDC_SELF_DECRYPT_LABEL, table_, message_id::kSelfDecryption);
  SetItemText(0, table_, message_id::kEncrypt);

  self_decrypt_check_.AttachItem(dialog, IDC_SELF_DECRYPT_CHECK, module);
  self_decrypt_check_.SetImages(IDB_CHECK_ON, IDB_CHECK_OFF);
  // Never drawn; the name screen readers give the check box.
  SetItemText(IDC_SELF_DECRYPT_CHECK, table_, message_id::kSelfDecryption);
  key_picture_.Attach(dialog, IDC_KEY_PICTURE, module, kEncryptKeyCycle);
  NameKeyPicture(dialog, table_);
  NamePasswordEdit(dialog, IDC_PASSWORD, IDC_PASSWORD_LABEL);
  NamePasswordEdit(dialog, IDC_CONFIRM_PASSWORD, IDC_CONFIRM_LABEL);

  self_decrypt_ = options_.SelfDecryptDefault == 1 ? 1 : 0;
  self_decrypt_check_.SetChecked(self_decrypt_ == 1);

  ::SetForegroundWindow(dialog);
  return TRUE;
}

bool CEnPwdDlg::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDOK:
      OnOk();
      return true;
    case IDC_PASSWORD:
    case IDC_CONFIRM_PASSWORD:
      if (code != EN_CHANGE) return false;
      key_picture_.Advance();
      return true;
    case IDC_SELF_DECRYPT_CHECK:
      // The check box has toggled itself (click, double-click or Space).
      if (code != BN_CLICKED) return false;
      self_decrypt_ = self_decrypt_check_.checked() ? 1 : 0;
      return true;
    case IDC_SELF_DECRYPT_LABEL:
      // The label toggles it as a check box's own text would. The second
      // click of a double-click arrives as STN_DBLCLK and toggles again.
      if (code != STN_CLICKED && code != STN_DBLCLK) return false;
      self_decrypt_check_.SetChecked(!self_decrypt_check_.checked());
      self_decrypt_ = self_decrypt_check_.checked() ? 1 : 0;
      return true;
    default:
      return ModalDialog::OnCommand(id, code, control);
  }
}

INT_PTR CEnPwdDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  if (message != WM_ERASEBKGND) return 0;
  PaintBackground(background_, wparam);
  *handled = true;
  return TRUE;
}

void CEnPwdDlg::OnOk() {
  std::u16string password = ReadSecretText(Item(IDC_PASSWORD));
  std::u16string confirmation = ReadSecretText(Item(IDC_CONFIRM_PASSWORD));
  const NewPasswordFault fault = CheckNewPassword(password, confirmation);
  WipeText(confirmation);
  if (fault != NewPasswordFault::kNone) {
    WipeText(password);
    switch (fault) {
      case NewPasswordFault::kMismatch:
        ShowCheckFailure(table_, message_id::kPasswordMismatch, kErrorBoxStyle);
        break;
      case NewPasswordFault::kEmpty:
        ShowCheckFailure(table_, message_id::kTypePassword, kWarningBoxStyle);
        break;
      default:
        ShowCheckFailure(table_, message_id::kHalfWidthOnly, kWarningBoxStyle);
        break;
    }
    return;
  }
  WipeText(password_);
  password_ = std::move(password);
  End(IDOK);
}

// ---------------------------------------------------------------------------

CDePwdDlg::CDePwdDlg(const MessageTable& table, HINSTANCE resources)
    : ModalDialog(resources, IDD_DECRYPT_PASSWORD), table_(table), background_(this->resources()) {}

CDePwdDlg::~CDePwdDlg() { WipeText(password_); }

BOOL CDePwdDlg::OnInitDialog() {
  HWND dialog = window();
  HINSTANCE module = resources();
  background_.Load(IDB_PASSWORD_BACKGROUND);

  password_label_.AttachItem(dialog, IDC_PASSWORD_LABEL, module);
  password_label_.SetTransparent();
  password_edit_.AttachItem(dialog, IDC_DECRYPT_PASSWORD, module);
  password_edit_.SetLimit(kPasswordLimit);

  SetItemText(IDC_PASSWORD_LABEL, table_, message_id::kPassword);
  SetItemText(IDCANCEL, table_, message_id::kCancel);
  SetItemText(0, table_, message_id::kDecrypt);

  key_picture_.Attach(dialog, IDC_KEY_PICTURE, module, kDecryptKeyCycle);
  NameKeyPicture(dialog, table_);
  NamePasswordEdit(dialog, IDC_DECRYPT_PASSWORD, IDC_PASSWORD_LABEL);

  ::SetForegroundWindow(dialog);
  return TRUE;
}

bool CDePwdDlg::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDOK:
      OnOk();
      return true;
    case IDC_DECRYPT_PASSWORD:
      if (code != EN_CHANGE) return false;
      key_picture_.Advance();
      return true;
    default:
      return ModalDialog::OnCommand(id, code, control);
  }
}

INT_PTR CDePwdDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  if (message != WM_ERASEBKGND) return 0;
  PaintBackground(background_, wparam);
  *handled = true;
  return TRUE;
}

void CDePwdDlg::OnOk() {
  std::u16string password = ReadSecretText(Item(IDC_DECRYPT_PASSWORD));
  if (password.empty()) {
    ShowCheckFailure(table_, message_id::kTypePassword, kWarningBoxStyle);
    return;
  }
  WipeText(password_);
  password_ = std::move(password);
  End(IDOK);
}

}  // namespace tarnvault
