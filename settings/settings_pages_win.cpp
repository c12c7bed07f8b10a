// The three pages of the settings window.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "base/secure_wipe.h"
#include "resources/resource_ids.h"
#include "settings/settings_dialogs_win.h"
#include "settings/settings_files.h"
#include "status/status_box.h"
#include "ui/accessible_text_win.h"
#include "ui/message_box.h"
#include "ui/password_rules.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

constexpr COLORREF kPageColor = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kLabelTextColor = RGB(0x5A, 0x5A, 0x5A);

constexpr int kTitlePoints = 12;
constexpr int kIconLabelPoints = 9;

// The text of a control, at most `limit` units. Password fields go through
// here: the caller wipes the result when done.
std::u16string ControlText(HWND control, std::size_t limit) {
  const int length = ::GetWindowTextLengthW(control);
  std::u16string text;
  if (length <= 0) return text;
  text.resize(static_cast<std::size_t>(length) + 1);
  const int copied = ::GetWindowTextW(control, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(std::min(static_cast<std::size_t>(std::max(copied, 0)), limit));
  return text;
}

void Wipe(std::u16string& text) noexcept {
  SecureWipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

std::u16string_view FolderView(const FolderText& folder) {
  const auto end = std::find(folder.begin(), folder.end(), u'\0');
  return {folder.data(), static_cast<std::size_t>(end - folder.begin())};
}

void SetFolder(FolderText& folder, std::u16string_view text) {
  folder.fill(u'\0');
  std::copy_n(text.begin(), std::min(text.size(), folder.size() - 1), folder.begin());
}

std::int32_t Switch(bool on) noexcept { return on ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------

IconSetup::IconSetup(const AppContext& app) {
  IconRegistrar* registrar = app.registrar;
  if (registrar == nullptr) {
    std::array<wchar_t, kPathUnits> folder{};
    GetProgramFolder(folder);
    owned_ = std::make_unique<FolderIconRegistrar>(folder.data());
    registrar = owned_.get();
  }
  environment_.table = app.table;
  environment_.registrar = registrar;
  environment_.resources = app.resources;
}

// ---------------------------------------------------------------------------

SettingsPage::SettingsPage(AppContext& app, int template_id) noexcept
    : DialogBase(app.resources), app_(app), template_id_(template_id) {}

SettingsPage::~SettingsPage() {
  if (window() != nullptr) ::DestroyWindow(window());
}

bool SettingsPage::Create(HWND frame) {
  HWND page = ::CreateDialogParamW(resources(), MAKEINTRESOURCEW(template_id_), frame, DialogProc,
                                   reinterpret_cast<LPARAM>(static_cast<DialogBase*>(this)));
  if (page == nullptr) return false;
  if (!ended_) {
    ::SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  return true;
}

void SettingsPage::EndPage() {
  ended_ = true;
  if (window() != nullptr) ::ShowWindow(window(), SW_HIDE);
}

void SettingsPage::OnException(UINT /*message*/) noexcept { EndPage(); }

bool SettingsPage::IsChecked(int id) const noexcept {
  return ::IsDlgButtonChecked(window(), id) == BST_CHECKED;
}

void SettingsPage::SetChecked(int id, bool checked) const noexcept {
  ::CheckDlgButton(window(), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void SettingsPage::SetUpTitle(MessageId title) {
  SetUpLabel(title_, IDC_PAGE_TITLE, kTitlePoints, FW_HEAVY);
  SetItemText(IDC_PAGE_TITLE, table(), title);
}

void SettingsPage::SetUpLabel(ClaAprStatic& label, int id, int points, int weight) {
  label.AttachItem(window(), id, resources());
  label.SetBackgroundColor(kPageColor);
  label.SetTextColor(kLabelTextColor);
  if (points > 0) label.SetFont(WideView(table().GetText(message_id::kFontFace)), points, weight);
}

INT_PTR SettingsPage::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  switch (message) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The page, its check boxes and plain labels on white; in high
      // contrast on the scheme's window colour, in its text colour.
      const HDC dc = reinterpret_cast<HDC>(wparam);
      *handled = true;
      if (const auto palette = CurrentHighContrastPalette(Surface::kPlainPage)) {
        ::SetTextColor(dc, SystemColorValue(palette->text));
        ::SetBkColor(dc, SystemColorValue(palette->background));
        return reinterpret_cast<INT_PTR>(SystemColorBrush(palette->background));
      }
      ::SetBkColor(dc, kPageColor);
      return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Advanced

COptionDlg::COptionDlg(AppContext& app) noexcept : SettingsPage(app, IDD_ADVANCED_PAGE) {}

BOOL COptionDlg::OnInitDialog() {
  SetUpTitle(message_id::kAdvanced);
  SetItemText(IDC_SELF_DECRYPT_DEFAULT, table().GetText(message_id::kSelfDecryptDefault));
  SetItemText(IDC_DELETE_AFTER_ENCRYPT, table().GetText(message_id::kDeleteAfterEncrypt));
  SetItemText(IDC_DELETE_AFTER_DECRYPT, table().GetText(message_id::kDeleteAfterDecrypt));
  SetItemText(IDC_USE_ENCRYPT_FOLDER, table().GetText(message_id::kUseEncryptFolder));
  SetItemText(IDC_USE_DECRYPT_FOLDER, table().GetText(message_id::kUseDecryptFolder));
  SetItemText(IDC_CONFIRM_OVERWRITE, table().GetText(message_id::kConfirmOverwrite));
  const std::u16string& root = app_.usb_drive_root;
  const char16_t letter = root.empty() ? u'?' : root.front();
  SetItemText(IDC_OUTPUT_TO_PRIVATE_DISK,
              FormatMessageText(table().GetText(message_id::kPrivateDisk), {FormatArg(letter)}));

  encrypt_folder_.AttachItem(window(), IDC_ENCRYPT_FOLDER, app_.resources);
  decrypt_folder_.AttachItem(window(), IDC_DECRYPT_FOLDER, app_.resources);
  browse_encrypt_.AttachItem(window(), IDC_BROWSE_ENCRYPT_FOLDER, app_.resources);
  browse_decrypt_.AttachItem(window(), IDC_BROWSE_DECRYPT_FOLDER, app_.resources);
  for (CImageButton* button : {&browse_encrypt_, &browse_decrypt_}) {
    button->SetImages(IDB_BROWSE_UP, IDB_BROWSE_DOWN, IDB_BROWSE_FOCUS, 0, 0);
  }
  // A folder edit has no label of its own but the check box above it that
  // switches it on, and its "..." button shows only a picture: screen
  // readers name both after that check box.
  const std::wstring browse = WideText(table().GetText(message_id::kBrowse));
  for (const auto& [check, edit, button] :
       {std::array{IDC_USE_ENCRYPT_FOLDER, IDC_ENCRYPT_FOLDER, IDC_BROWSE_ENCRYPT_FOLDER},
        std::array{IDC_USE_DECRYPT_FOLDER, IDC_DECRYPT_FOLDER, IDC_BROWSE_DECRYPT_FOLDER}}) {
    const std::wstring folder = LabelName(Item(check));
    SetAccessibleName(Item(edit), folder);
    SetAccessibleName(Item(button), browse, folder);
  }

  // Until a record is read the page shows the options in use.
  OptionRecord record = EncodeOptions(app_.options);
  const std::int32_t status = LoadOptions(*app_.storage, app_.options, &record, nullptr);
  if (status != 0) {
    ShowStatusMessage(status);
  } else {
    fields_ = DecodeOptions(record);
    WriteControls();
  }
  ApplyPrivateDiskRule();
  return FALSE;
}

bool COptionDlg::OnCommand(int id, int code, HWND /*control*/) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDC_OUTPUT_TO_PRIVATE_DISK:
      ApplyPrivateDiskRule();
      return true;
    case IDC_BROWSE_ENCRYPT_FOLDER:
      PickFolder(fields_.EncryptOutputFolder);
      return true;
    case IDC_BROWSE_DECRYPT_FOLDER:
      PickFolder(fields_.DecryptOutputFolder);
      return true;
    default:
      return false;
  }
}

void COptionDlg::ReadControls() {
  fields_.ConfirmOverwrite = Switch(IsChecked(IDC_CONFIRM_OVERWRITE));
  fields_.SelfDecryptDefault = Switch(IsChecked(IDC_SELF_DECRYPT_DEFAULT));
  fields_.DeleteAfterEncrypt = Switch(IsChecked(IDC_DELETE_AFTER_ENCRYPT));
  fields_.DeleteAfterDecrypt = Switch(IsChecked(IDC_DELETE_AFTER_DECRYPT));
  fields_.UseEncryptOutputFolder = Switch(IsChecked(IDC_USE_ENCRYPT_FOLDER));
  fields_.UseDecryptOutputFolder = Switch(IsChecked(IDC_USE_DECRYPT_FOLDER));
  fields_.OutputToPrivateDisk = Switch(IsChecked(IDC_OUTPUT_TO_PRIVATE_DISK));
  SetFolder(fields_.EncryptOutputFolder, ControlText(Item(IDC_ENCRYPT_FOLDER), kPathUnits - 1));
  SetFolder(fields_.DecryptOutputFolder, ControlText(Item(IDC_DECRYPT_FOLDER), kPathUnits - 1));
}

void COptionDlg::WriteControls() {
  SetChecked(IDC_CONFIRM_OVERWRITE, fields_.ConfirmOverwrite == 1);
  SetChecked(IDC_SELF_DECRYPT_DEFAULT, fields_.SelfDecryptDefault == 1);
  SetChecked(IDC_DELETE_AFTER_ENCRYPT, fields_.DeleteAfterEncrypt == 1);
  SetChecked(IDC_DELETE_AFTER_DECRYPT, fields_.DeleteAfterDecrypt == 1);
  SetChecked(IDC_USE_ENCRYPT_FOLDER, fields_.UseEncryptOutputFolder == 1);
  SetChecked(IDC_USE_DECRYPT_FOLDER, fields_.UseDecryptOutputFolder == 1);
  SetChecked(IDC_OUTPUT_TO_PRIVATE_DISK, fields_.OutputToPrivateDisk == 1);
  SetItemText(IDC_ENCRYPT_FOLDER, FolderView(fields_.EncryptOutputFolder));
  SetItemText(IDC_DECRYPT_FOLDER, FolderView(fields_.DecryptOutputFolder));
}

void COptionDlg::ApplyPrivateDiskRule() {
  ReadControls();
  const bool private_disk = fields_.OutputToPrivateDisk == 1;
  ::EnableWindow(Item(IDC_USE_ENCRYPT_FOLDER), private_disk ? FALSE : TRUE);
  ::EnableWindow(Item(IDC_USE_DECRYPT_FOLDER), private_disk ? FALSE : TRUE);
  if (private_disk) {
    fields_.UseEncryptOutputFolder = 0;
    fields_.UseDecryptOutputFolder = 0;
  }
  WriteControls();
}

void COptionDlg::PickFolder(FolderText& folder) {
  ReadControls();
  ClaFolderDialog picker;
  picker.set_owner(window());
  // The browser opens where the folder is now, as users expect.
  picker.set_initial_path(WideView(FolderView(folder)));
  // A choice without a file-system path (the Computer node) sets nothing.
  if (picker.Run() != 1 || picker.path().empty()) return;
  SetFolder(folder, U16View(picker.path()));
  WriteControls();
}

int COptionDlg::Save() {
  ReadControls();
  const OptionRecord record = EncodeOptionsWithFolders(fields_);
  return SaveOptions(*app_.storage, app_.options, &record) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Save Password

CMemoryPswDlg::CMemoryPswDlg(AppContext& app) noexcept
    : SettingsPage(app, IDD_SAVE_PASSWORD_PAGE) {}

BOOL CMemoryPswDlg::OnInitDialog() {
  SetUpTitle(message_id::kSavePassword);
  SetItemText(IDC_SAVE_PASSWORD_SWITCH, table().GetText(message_id::kSavePasswordSwitch));
  SetUpLabel(password_label_, IDC_SAVED_PASSWORD_LABEL, 0, 0);
  SetUpLabel(confirmation_label_, IDC_SAVED_CONFIRM_LABEL, 0, 0);
  SetItemText(IDC_SAVED_PASSWORD_LABEL, table().GetText(message_id::kPassword));
  SetItemText(IDC_SAVED_CONFIRM_LABEL, table().GetText(message_id::kConfirmPassword));
  // A pasted password that does not fit is refused whole, never cut.
  password_edit_.AttachItem(window(), IDC_SAVED_PASSWORD, app_.resources);
  confirmation_edit_.AttachItem(window(), IDC_SAVED_CONFIRM, app_.resources);
  password_edit_.SetLimit(kMaxSavedPasswordLength);
  confirmation_edit_.SetLimit(kMaxSavedPasswordLength);
  NamePasswordEdit(window(), IDC_SAVED_PASSWORD, IDC_SAVED_PASSWORD_LABEL);
  NamePasswordEdit(window(), IDC_SAVED_CONFIRM, IDC_SAVED_CONFIRM_LABEL);

  std::int32_t save_switch = 0;
  std::array<char16_t, kSavedPasswordUnits> password{};
  const ScopedWipe wipe_password(password);
  const std::int32_t status = ReadSavedPassword(*app_.storage, &save_switch, password);
  if (status != 0) {
    ShowStatusMessage(status);
  } else {
    SetChecked(IDC_SAVE_PASSWORD_SWITCH, save_switch == 1);
    if (save_switch == 1) {
      for (int id : {IDC_SAVED_PASSWORD, IDC_SAVED_CONFIRM}) {
        ::SetWindowTextW(Item(id), reinterpret_cast<const wchar_t*>(password.data()));
      }
    }
  }
  ApplyEnableRule();
  return FALSE;
}

bool CMemoryPswDlg::OnCommand(int id, int code, HWND /*control*/) {
  if (id != IDC_SAVE_PASSWORD_SWITCH || code != BN_CLICKED) return false;
  ApplyEnableRule();
  if (IsChecked(IDC_SAVE_PASSWORD_SWITCH)) {
    // Through the dialog manager, so the default button follows the focus.
    ::SendMessageW(::GetAncestor(window(), GA_ROOT), WM_NEXTDLGCTL,
                   reinterpret_cast<WPARAM>(Item(IDC_SAVED_PASSWORD)), TRUE);
  }
  return true;
}

void CMemoryPswDlg::ApplyEnableRule() {
  const BOOL on = IsChecked(IDC_SAVE_PASSWORD_SWITCH) ? TRUE : FALSE;
  for (int id :
       {IDC_SAVED_PASSWORD_LABEL, IDC_SAVED_PASSWORD, IDC_SAVED_CONFIRM_LABEL, IDC_SAVED_CONFIRM}) {
    ::EnableWindow(Item(id), on);
  }
}

int CMemoryPswDlg::Save() {
  const bool on = IsChecked(IDC_SAVE_PASSWORD_SWITCH);
  if (!on) {
    // Turning saving off also forgets the password: the file keeps no
    // password the user no longer wants kept.
    return WriteSavedPassword(*app_.storage, 0, u"") == 0 ? 1 : 0;
  }
  std::u16string password = ControlText(Item(IDC_SAVED_PASSWORD), kMaxSavedPasswordLength);
  std::u16string confirmation = ControlText(Item(IDC_SAVED_CONFIRM), kMaxSavedPasswordLength);
  const NewPasswordFault fault = CheckNewPassword(password, confirmation);
  Wipe(confirmation);
  MessageId refusal = 0;
  if (fault == NewPasswordFault::kMismatch) {
    refusal = message_id::kPasswordMismatch;
  } else if (fault == NewPasswordFault::kEmpty) {
    refusal = message_id::kTypePasswordNumbered;
  } else if (fault == NewPasswordFault::kNotAscii) {
    refusal = message_id::kHalfWidthOnly;
  }
  if (refusal != 0) {
    Wipe(password);
    ShowMessage(table(), refusal, message_id::kCaptionMessage, kWarningBoxStyle);
    return 0;
  }
  const std::int32_t status = WriteSavedPassword(*app_.storage, 1, password.c_str());
  Wipe(password);
  return status == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Setup

CSetupDlg::CSetupDlg(AppContext& app) : SettingsPage(app, IDD_SETUP_PAGE), setup_(app) {}

BOOL CSetupDlg::OnInitDialog() {
  SetUpTitle(message_id::kSetup);
  SetUpLabel(icon_label_, IDC_ICON_LABEL, kIconLabelPoints, FW_NORMAL);
  SetItemText(IDC_ICON_LABEL, FormatMessageText(table().GetText(message_id::kIconLabel),
                                                {FormatArg(U16View(kIconProgId)),
                                                 FormatArg(U16View(kIconExtension))}));
  // The icon is the one the label beside it names.
  SetAccessibleName(Item(IDC_SETUP_ICON), LabelName(Item(IDC_ICON_LABEL)));
  std::optional<std::wstring> path = PrepareIconPath(WideView(app_.common_app_data));
  if (!path) {
    EndPage();
    return FALSE;
  }
  icon_program_path_ = std::move(*path);
  Label(setup_.registrar().FindIcon(icon_program_path_) == 1);
  return FALSE;
}

bool CSetupDlg::OnCommand(int id, int code, HWND /*control*/) {
  if (id != IDC_INSTALL_BUTTON || code != BN_CLICKED) return false;
  // The registration may have changed since the page opened: act on what
  // it is now, not on what the button says.
  if (setup_.registrar().FindIcon(icon_program_path_) == 1) {
    if (UninstallIcon(window(), icon_program_path_, setup_.environment())) Label(false);
  } else {
    if (InstallIcon(window(), icon_program_path_, setup_.environment())) Label(true);
  }
  return true;
}

void CSetupDlg::Label(bool installed) {
  SetItemText(IDC_INSTALL_BUTTON,
              table().GetText(installed ? message_id::kUninstall : message_id::kInstall));
}

}  // namespace tarnvault
