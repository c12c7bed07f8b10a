#include "stub/extractor_dialog_win.h"

#include "dialogs/confirm_overwrite_dialog_win.h"
#include "format/aes.h"
#include "resources/resource_ids.h"
#include "ui/accessible_text_win.h"
#include "ui/password_rules.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// The stub's icon at a size the system asks for; shared, so never freed.
HICON LoadStubIcon(HINSTANCE module, int width_metric, int height_metric) {
  return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_STUB), IMAGE_ICON,
                                         ::GetSystemMetrics(width_metric),
                                         ::GetSystemMetrics(height_metric), LR_SHARED));
}

}  // namespace

ConfirmResult StubQuestions::AskOverwrite(std::u16string_view file_name) {
  return AskReplaceExisting(table_, file_name, resources_);
}

CExtractorDlg::CExtractorDlg(MessageTable& table, std::u16string program_path, HINSTANCE resources)
    : ModalDialog(resources, IDD_STUB_PASSWORD),
      table_(table),
      program_path_(std::move(program_path)),
      questions_(table, this->resources()),
      background_(this->resources()) {}

BOOL CExtractorDlg::OnInitDialog() {
  HWND dialog = window();
  HINSTANCE module = resources();
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadStubIcon(module, SM_CXICON, SM_CYICON)));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(LoadStubIcon(module, SM_CXSMICON, SM_CYSMICON)));

  // Whoever starts a self-decrypting program reads Japanese, whatever the
  // system's language; the template follows the system, the texts do not.
  table_.SetLanguage(static_cast<int>(UiLanguage::kJapanese));
  background_.Load(IDB_STUB_BACKGROUND);

  password_label_.AttachItem(dialog, IDC_STUB_PASSWORD_LABEL, module);
  password_label_.SetTransparent();
  SetItemText(IDC_STUB_PASSWORD_LABEL, table_, message_id::kPassword);
  SetItemText(IDCANCEL, table_, message_id::kCancel);
  SetItemText(0, table_, message_id::kDecrypt);

  password_edit_.AttachItem(dialog, IDC_STUB_PASSWORD, module);
  password_edit_.SetLimit(kPasswordLimit);

  key_picture_.Attach(dialog, IDC_STUB_KEY_PICTURE, module, kStubKeyCycle);
  SetAccessibleName(Item(IDC_STUB_KEY_PICTURE), WideText(table_.GetText(message_id::kKeyPicture)));
  NamePasswordEdit(dialog, IDC_STUB_PASSWORD, IDC_STUB_PASSWORD_LABEL);

  ::SetForegroundWindow(dialog);
  ::SetFocus(Item(IDC_STUB_PASSWORD));
  return FALSE;  // the focus is set
}

bool CExtractorDlg::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDOK:
      OnOk();
      return true;
    case IDC_STUB_PASSWORD:
      if (code != EN_CHANGE) return false;
      key_picture_.Advance();
      return true;
    default:
      return ModalDialog::OnCommand(id, code, control);
  }
}

INT_PTR CExtractorDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  switch (message) {
    case WM_ERASEBKGND:
      if (::IsIconic(window())) return 0;
      PaintDialogBackground(reinterpret_cast<HDC>(wparam), background_);
      *handled = true;
      return TRUE;
    case WM_PAINT:
      if (!::IsIconic(window())) return 0;
      PaintMinimised();
      *handled = true;
      return 0;
    default:
      return 0;
  }
}

// Where a minimised window still shows its client area, it shows the icon.
void CExtractorDlg::PaintMinimised() {
  const PaintScope paint(window());
  RECT client{};
  ::GetClientRect(window(), &client);
  const HICON icon = LoadStubIcon(resources(), SM_CXICON, SM_CYICON);
  if (icon == nullptr) return;
  const int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(paint.dc(), x, y, icon);
}

// The boxes of this window belong to it, so it stays put beneath them.
void CExtractorDlg::ShowOwnedMessage(MessageId id, const MessageBoxStyle& style) {
  MessageBoxStyle owned = style;
  owned.task_modal = false;
  const MessageBoxContent box = table_.ComposeMessageBox(id, style);
  ::MessageBoxW(window(), WideCStr(box.text), box.caption ? WideCStr(*box.caption) : nullptr,
                MessageBoxFlags(owned));
}

void CExtractorDlg::OnOk() {
  std::u16string typed = ReadSecretText(Item(IDC_STUB_PASSWORD));
  if (typed.empty()) {
    ShowOwnedMessage(message_id::kTypePassword, kWarningBoxStyle);
    return;
  }
  PasswordBuffer ansi{};
  // Wiped on every way out, an exception's included.
  struct Wiped {
    PasswordBuffer& buffer;
    ~Wiped() { SecureWipe(buffer.data(), buffer.size()); }
  } wiped{ansi};
  const bool fits = PasswordToAnsi(typed, &ansi);
  WipeText(typed);
  if (!fits) {
    // Longer in the ANSI code page than any password a container can
    // hold: it cannot be the right one, and a shortened key would be a
    // password the user never typed.
    ShowOwnedMessage(message_id::kWrongPassword, kErrorBoxStyle);
    return;
  }

  ::ShowWindow(window(), SW_HIDE);
  JobEnvironment environment;
  environment.table = &table_;
  environment.questions = &questions_;
  environment.resources = resources();
  {
    CIndicatorDlg job(window(), program_path_, environment, IndicatorForm::kStubDecryptOnly);
    job.SetCallerPassword(std::string_view(ansi.data()));
    SecureWipe(ansi.data(), ansi.size());  // the job holds its own copy now
    job.DoModal();
  }
  End(IDOK);
}

}  // namespace tarnvault
