// The settings window, the first-use dialog and the two entry points the
// main program calls.
#include <iterator>
#include <tuple>

#include "resources/resource_ids.h"
#include "settings/dialog_keys_win.h"
#include "settings/settings_dialogs_win.h"
#include "status/status_box.h"
#include "ui/accessible_text_win.h"
#include "ui/message_box.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

constexpr COLORREF kPageButtonTextColor = RGB(0x32, 0x32, 0x32);
constexpr COLORREF kLabelBackground = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kLabelTextColor = RGB(0x5A, 0x5A, 0x5A);
constexpr int kPageButtonPoints = 10;

void SetWindowTableText(HWND window, const MessageTable& table, MessageId id) {
  ::SetWindowTextW(window, WideText(table.GetText(id)).c_str());
}

INT_PTR PaintBackground(const SizedBitmap& background, WPARAM dc, bool* handled) {
  PaintDialogBackground(reinterpret_cast<HDC>(dc), background);
  *handled = true;
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------

CSettingDlg::CSettingDlg(AppContext& app) noexcept
    : ModalDialog(app.resources, IDD_SETTINGS), app_(app), background_(resources()) {}

CSettingDlg::~CSettingDlg() = default;

BOOL CSettingDlg::OnInitDialog() {
  const MessageTable& table = *app_.table;
  background_.Load(IDB_SETTINGS_BACKGROUND);
  const struct {
    CImageButton& button;
    int id;
    MessageId text;
  } buttons[] = {
      {advanced_button_, IDC_PAGE_ADVANCED, message_id::kAdvanced},
      {password_button_, IDC_PAGE_SAVE_PASSWORD, message_id::kSavePassword},
      {setup_button_, IDC_PAGE_SETUP, message_id::kSetup},
  };
  for (const auto& entry : buttons) {
    entry.button.AttachItem(window(), entry.id, resources());
    entry.button.SetImages(IDB_PAGE_BUTTON, IDB_PAGE_BUTTON_PRESSED, 0, IDB_PAGE_BUTTON_HOVER, 0);
    entry.button.SetTextColor(kPageButtonTextColor);
    entry.button.SetFont(WideView(table.GetText(message_id::kFontFace)), kPageButtonPoints,
                         FW_HEAVY);
    entry.button.SetCaption(WideView(table.GetText(entry.text)));
    // The window text too, for screen readers and anyone reading the window.
    SetWindowTableText(entry.button.hwnd(), table, entry.text);
  }
  SetWindowTableText(Item(IDCANCEL), table, message_id::kCancel);
  SetWindowTableText(Item(IDC_APPLY), table, message_id::kApply);
  SetWindowTableText(window(), table, message_id::kSetting);
  DialogKeyFilter::MarkDialog(window(), EnterKey::kSwallow);
  ShowPage(Page::kAdvanced);
  return TRUE;
}

bool CSettingDlg::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDC_PAGE_ADVANCED:
    case IDC_PAGE_SAVE_PASSWORD:
    case IDC_PAGE_SETUP:
      if (code != BN_CLICKED) return false;
      ShowPage(id == IDC_PAGE_ADVANCED        ? Page::kAdvanced
               : id == IDC_PAGE_SAVE_PASSWORD ? Page::kSavePassword
                                              : Page::kSetup);
      return true;
    case IDOK:
      if (SaveCurrentPage() == 1) End(IDOK);
      return true;
    case IDC_APPLY:
      SaveCurrentPage();
      ShowMessage(*app_.table, message_id::kSettingsApplied, message_id::kCaptionMessage,
                  kInformationBoxStyle);
      return true;
    default:
      // IDCANCEL: the Cancel button and the close box (Escape never gets
      // here).
      return ModalDialog::OnCommand(id, code, control);
  }
}

INT_PTR CSettingDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  switch (message) {
    case WM_ERASEBKGND:
      return PaintBackground(background_, wparam, handled);
    case WM_DESTROY:
      page_.reset();
      DialogKeyFilter::UnmarkDialog(window());
      return 0;
    default:
      return 0;
  }
}

void CSettingDlg::ShowPage(Page page) {
  if (shown_kind_ == page && page_ != nullptr && page_->shown()) return;
  page_.reset();
  shown_kind_.reset();
  const BOOL can_save = page == Page::kSetup ? FALSE : TRUE;
  ::EnableWindow(Item(IDOK), can_save);
  ::EnableWindow(Item(IDC_APPLY), can_save);
  switch (page) {
    case Page::kAdvanced:
      page_ = std::make_unique<COptionDlg>(app_);
      break;
    case Page::kSavePassword:
      page_ = std::make_unique<CMemoryPswDlg>(app_);
      break;
    case Page::kSetup:
      page_ = std::make_unique<CSetupDlg>(app_);
      break;
  }
  if (!page_->Create(Item(IDC_PAGE_FRAME))) {
    page_.reset();
    ShowStatusMessage(ToCode(AppStatus::kObjectCreationFailed));
    return;
  }
  shown_kind_ = page;
}

int CSettingDlg::SaveCurrentPage() {
  return page_ != nullptr && page_->shown() ? page_->Save() : 1;
}

// ---------------------------------------------------------------------------

CFirstSetupDlg::CFirstSetupDlg(AppContext& app)
    : ModalDialog(app.resources, IDD_FIRST_USE), app_(app), setup_(app), background_(resources()) {}

BOOL CFirstSetupDlg::OnInitDialog() {
  const MessageTable& table = *app_.table;
  background_.Load(IDB_SETTINGS_BACKGROUND);
  const std::u16string_view program = U16View(kIconProgId);
  const std::u16string_view extension = U16View(kIconExtension);
  const struct {
    int id;
    int points;
    int weight;
    std::u16string text;
  } labels[] = {
      {IDC_PAGE_TITLE, 15, FW_HEAVY, std::u16string(table.GetText(message_id::kFirstUseTitle))},
      {IDC_FIRST_USE_INTRO, 10, FW_NORMAL,
       FormatMessageText(table.GetText(message_id::kFirstUseIntro), {FormatArg(program)})},
      {IDC_FIRST_USE_HINT, 10, FW_NORMAL,
       FormatMessageText(table.GetText(message_id::kFirstUseHint),
                         {FormatArg(program), FormatArg(extension)})},
      {IDC_FIRST_USE_ENCRYPT, 9, FW_HEAVY, std::u16string(table.GetText(message_id::kEncrypt))},
      {IDC_FIRST_USE_DECRYPT, 9, FW_HEAVY, std::u16string(table.GetText(message_id::kDecrypt))},
      {IDC_FIRST_USE_PROGRAM, 9, FW_HEAVY, std::u16string(program)},
      {IDC_FIRST_USE_ICON, 9, FW_HEAVY,
       FormatMessageText(table.GetText(message_id::kIconFileType), {FormatArg(extension)})},
  };
  static_assert(std::size(labels) == std::tuple_size_v<decltype(labels_)>);
  const std::wstring_view face = WideView(table.GetText(message_id::kFontFace));
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    ClaAprStatic& label = labels_[i];
    label.AttachItem(window(), labels[i].id, resources());
    label.SetBackgroundColor(kLabelBackground);
    label.SetTextColor(kLabelTextColor);
    label.SetFont(face, labels[i].points, labels[i].weight);
    ::SetWindowTextW(label.hwnd(), WideText(labels[i].text).c_str());
  }
  SetWindowTableText(Item(IDOK), table, message_id::kInstall);
  SetWindowTableText(Item(IDCANCEL), table, message_id::kCancel);
  SetWindowTableText(window(), table, message_id::kSetup);
  // The picture shows what a drop on the main window does; readers say it.
  SetAccessibleName(Item(IDC_FIRST_USE_PICTURE),
                    WideText(table.GetText(message_id::kFirstUsePicture)));

  // Ended before it is ever shown: the folder for the forwarder cannot be
  // made (the status box has said so), or the icon is installed already.
  std::optional<std::wstring> path = PrepareIconPath(WideView(app_.common_app_data));
  if (!path) {
    End(IDCANCEL);
    return FALSE;
  }
  icon_program_path_ = std::move(*path);
  if (setup_.registrar().FindIcon(icon_program_path_) == 1) {
    End(IDOK);
    return FALSE;
  }
  DialogKeyFilter::MarkDialog(window(), EnterKey::kPressOk);
  return TRUE;
}

bool CFirstSetupDlg::OnCommand(int id, int code, HWND control) {
  switch (id) {
    case IDOK:
      OnInstall();
      return true;
    case IDCANCEL:
      // The Cancel button and a request to close the window.
      OnCancel();
      return true;
    default:
      return ModalDialog::OnCommand(id, code, control);
  }
}

INT_PTR CFirstSetupDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/, bool* handled) {
  switch (message) {
    case WM_ERASEBKGND:
      return PaintBackground(background_, wparam, handled);
    case WM_DESTROY:
      DialogKeyFilter::UnmarkDialog(window());
      return 0;
    default:
      return 0;
  }
}

void CFirstSetupDlg::OnInstall() {
  const std::int32_t status = SaveOptions(*app_.storage, app_.options, nullptr);
  if (status != 0) {
    ShowStatusMessage(status);
    return;
  }
  InstallIcon(window(), icon_program_path_, setup_.environment());
  End(IDOK);
}

void CFirstSetupDlg::OnCancel() {
  if (SaveOptions(*app_.storage, app_.options, nullptr) != 0) return;
  ShowMessage(*app_.table, message_id::kIconNotInstalled, message_id::kCaptionMessage,
              kWarningBoxStyle, {FormatArg(U16View(kIconProgId))});
  End(IDCANCEL);
}

// ---------------------------------------------------------------------------

bool ShowSettingsWindow(HWND owner, AppContext& app) {
  if (app.storage == nullptr || app.table == nullptr) return false;
  try {
    const DialogKeyFilter keys;
    CSettingDlg dialog(app);
    return dialog.DoModal(owner) != kDialogFailed;
  } catch (...) {
    return false;
  }
}

std::int32_t RunFirstUse(HWND owner, AppContext& app) {
  if (app.storage == nullptr || app.table == nullptr) return ToCode(AppStatus::kParameterError);
  std::int32_t first_use = 0;
  const std::int32_t status = LoadOptions(*app.storage, app.options, nullptr, &first_use);
  if (status != 0 || first_use != 1 || app.command_line_mode) return status;
  try {
    const DialogKeyFilter keys;
    CFirstSetupDlg dialog(app);
    if (dialog.DoModal(owner) == kDialogFailed) return ToCode(AppStatus::kObjectCreationFailed);
  } catch (...) {
    return ToCode(AppStatus::kObjectCreationFailed);
  }
  return SaveOptions(*app.storage, app.options, nullptr);
}

}  // namespace tarnvault
