// The windows behind settings/settings_window_win.h: the settings window
// CSettingDlg with its three pages (Advanced COptionDlg, Save Password
// CMemoryPswDlg, Setup CSetupDlg) and the first-use dialog CFirstSetupDlg.
//
// The settings window shows one page at a time inside its frame 1072. A page
// loads its values from the settings files when it is created and writes
// them only on OK or Apply; switching pages destroys the old page with its
// unsaved changes. Neither window can be closed or confirmed from the
// keyboard by Escape or Enter (settings/dialog_keys_win.h).
//
// Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "settings/icon_install_win.h"
#include "settings/settings_window_win.h"
#include "ui/controls_win.h"
#include "ui/dialog_base_win.h"
#include "ui/modal_dialog_win.h"

namespace tarnvault {

// The registration as AppContext names it: its own registrar, or one for the
// running program's folder that this object owns.
class IconSetup {
 public:
  explicit IconSetup(const AppContext& app);
  const IconInstallEnvironment& environment() const noexcept { return environment_; }
  IconRegistrar& registrar() const noexcept { return *environment_.registrar; }

 private:
  std::unique_ptr<IconRegistrar> owned_;
  IconInstallEnvironment environment_;
};

// ---------------------------------------------------------------------------

// A page: a borderless child dialog filled white, with its title label 1073.
// A page that fails while it handles a message hides itself for good, so it
// cannot be saved half-read.
class SettingsPage : public DialogBase {
 public:
  SettingsPage(AppContext& app, int template_id) noexcept;
  ~SettingsPage() override;

  // Creates the page as a child of `frame` at the frame's client origin and
  // shows it, unless its initialisation ended it. False when the window
  // could not be created.
  bool Create(HWND frame);
  // Created and not ended by its own initialisation.
  bool shown() const noexcept { return window() != nullptr && !ended_; }

  // What OK and Apply run: 1 when the page's values were saved (or it has
  // none), 0 when not, after telling the user why.
  virtual int Save() { return 1; }

 protected:
  // The page's white ground.
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  void OnException(UINT message) noexcept override;

  // Hides the page for good, leaving the frame empty.
  void EndPage();
  bool IsChecked(int id) const noexcept;
  void SetChecked(int id, bool checked) const noexcept;
  // Title 1073 := message `title`, in the pages' title look.
  void SetUpTitle(MessageId title);
  // A label in the pages' look: white ground, dark grey text.
  void SetUpLabel(ClaAprStatic& label, int id, int points, int weight);
  const MessageTable& table() const noexcept { return *app_.table; }

  AppContext& app_;

 private:
  int template_id_;
  bool ended_ = false;
  ClaAprStatic title_;
};

// The Advanced page (template 130): the option record.
class COptionDlg final : public SettingsPage {
 public:
  explicit COptionDlg(AppContext& app) noexcept;
  // SaveAdvancedPage.
  int Save() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void ReadControls();
  void WriteControls();
  void ApplyPrivateDiskRule();
  void PickFolder(FolderText& folder);

  // The working copy, reserved fields included, as loaded.
  Options fields_ = DefaultOptions();
  ClaReadOnlyText encrypt_folder_;
  ClaReadOnlyText decrypt_folder_;
  CImageButton browse_encrypt_;
  CImageButton browse_decrypt_;
};

// The Save Password page (template 239): the saved-password record.
class CMemoryPswDlg final : public SettingsPage {
 public:
  explicit CMemoryPswDlg(AppContext& app) noexcept;
  // SavePasswordPage.
  int Save() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void ApplyEnableRule();

  ClaAprStatic password_label_;
  ClaAprStatic confirmation_label_;
  ClaWholePasteEdit password_edit_;
  ClaWholePasteEdit confirmation_edit_;
};

// The Setup page (template 229): installs or removes the document icon.
class CSetupDlg final : public SettingsPage {
 public:
  explicit CSetupDlg(AppContext& app);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void Label(bool installed);

  IconSetup setup_;
  std::wstring icon_program_path_;
  ClaAprStatic icon_label_;
};

// ---------------------------------------------------------------------------

// The settings window (template 185).
class CSettingDlg final : public ModalDialog {
 public:
  enum class Page { kAdvanced, kSavePassword, kSetup };

  explicit CSettingDlg(AppContext& app) noexcept;
  ~CSettingDlg() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void ShowPage(Page page);
  int SaveCurrentPage();

  AppContext& app_;
  SizedBitmap background_;
  CImageButton advanced_button_;
  CImageButton password_button_;
  CImageButton setup_button_;
  std::optional<Page> shown_kind_;
  std::unique_ptr<SettingsPage> page_;
};

// The first-use dialog (template 235).
class CFirstSetupDlg final : public ModalDialog {
 public:
  explicit CFirstSetupDlg(AppContext& app);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void OnInstall();
  void OnCancel();

  AppContext& app_;
  IconSetup setup_;
  std::wstring icon_program_path_;
  SizedBitmap background_;
  std::array<ClaAprStatic, 7> labels_;
};

}  // namespace tarnvault
