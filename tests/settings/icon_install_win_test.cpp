// The document icon installed and removed for real from the Setup page: the
// forwarder copy written to the machine's common application-data folder,
// the real Marksetter.exe started through the shell beside this program, and
// markwell.dll's AprFindIconW (bound by ordinal) checking the outcome. The
// test shares the machine-wide registration with other tests (ctest keeps
// them apart) and leaves it removed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "resources/resource_ids.h"
#include "settings/icon_install_win.h"
#include "settings/settings_window_win.h"
#include "settings_ui_test_support.h"

namespace tarnvault {
namespace {

using namespace testing;  // NOLINT: the test helpers

std::wstring ProgramFolder() {
  std::array<wchar_t, kPathUnits> folder{};
  GetProgramFolder(folder);
  return folder.data();
}

// The default value of HKLM\SOFTWARE\Classes\<key>, or no value when the key
// is absent.
std::optional<std::wstring> ClassesValue(const std::wstring& key) {
  std::array<wchar_t, 512> value{};
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  const std::wstring path = L"SOFTWARE\\Classes\\" + key;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value.data());
}

HWND CurrentPage(HWND settings) {
  HWND page = ::FindWindowExW(::GetDlgItem(settings, IDC_PAGE_FRAME), nullptr, L"#32770", nullptr);
  return page != nullptr && ::IsWindowVisible(page) ? page : nullptr;
}

class IconInstallTest : public SettingsUiTest {
 protected:
  // registrar_ is built from the program folder before this body runs, so the test checks the
  // outcome through its own registrar, apart from the one handed to the settings window through
  // app_.
  IconInstallTest() : registrar_(ProgramFolder()) {
    // The real registration, in the machine's own folder.
    app_.registrar = nullptr;
    app_.common_app_data.clear();
  }

  // Used only to ask FindIcon whether the icon is registered; a result of 1 means it is.
  FolderIconRegistrar registrar_;
};

TEST_F(IconInstallTest, SetupPageInstallsAndUninstallsThroughMarksetter) {
  const std::optional<std::wstring> path = PrepareIconPath(L"");
  ASSERT_TRUE(path.has_value());
  // A registration left over would make a found icon after the install prove nothing, so the test
  // stops here instead.
  ASSERT_NE(registrar_.FindIcon(*path), 1) << "a registration was left by an earlier run";

  std::optional<std::wstring> registered_type;
  bool found_after_install = false;
  // The callback drives the Setup page while ShowSettingsWindow runs; what it sees is kept in the
  // outer variables and checked once the watcher has finished.
  WindowWatcher watcher(WindowQuery{std::wstring(kDialogClass), L"Setting"}, [&](HWND settings) {
    ASSERT_TRUE(BringToFront(settings));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_PAGE_SETUP)));
    // The label reading Install shows both that the Setup page is up and that no registration is
    // present yet.
    ASSERT_TRUE(WaitFor([&] {
      HWND page = CurrentPage(settings);
      return page != nullptr && ChildText(page, IDC_INSTALL_BUTTON) == L"Install";
    }));
    HWND page = CurrentPage(settings);
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
    // ExpectBox answers the information box; the button label is read only after that, once it has
    // changed.
    ExpectBox(settings, L"Message", L"The icon has been installed.", IDI_INFORMATION);
    EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), L"Uninstall");
    // Read between install and uninstall, because after the second click the key is removed again.
    registered_type = ClassesValue(L".vqt");
    found_after_install = registrar_.FindIcon(*path) == 1;

    // The same button now uninstalls, since its label turned to Uninstall.
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
    ExpectBox(settings, L"Message", L"The icon has been uninstalled.", IDI_INFORMATION);
    EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), L"Install");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
    // Closing leftovers keeps the watcher from waiting on a window that stayed open, and the
    // failure is still recorded.
    if (!WaitUntilDestroyed(settings, std::chrono::seconds(5))) {
      ADD_FAILURE() << "the settings window was still open";
      CloseEverything(settings);
    }
  });
  EXPECT_TRUE(ShowSettingsWindow(nullptr, app_));
  ASSERT_TRUE(watcher.Finish()) << "the settings window never appeared";

  EXPECT_EQ(registered_type, L"Tarnvault");
  EXPECT_TRUE(found_after_install);
  // Removed again, program file included.
  EXPECT_NE(registrar_.FindIcon(*path), 1);
  EXPECT_FALSE(ClassesValue(L".vqt").has_value());
  EXPECT_FALSE(ClassesValue(L"Tarnvault").has_value());
  EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST_F(IconInstallTest, TheForwarderCopyIsTheEmbeddedProgramAndUninstallRemovesIt) {
  const std::optional<std::wstring> path = PrepareIconPath(L"");
  ASSERT_TRUE(path.has_value());
  // InstallIcon and UninstallIcon are called directly here, with the test's table and registrar
  // and a null third member, and no settings window.
  const IconInstallEnvironment environment{&table_, &registrar_, nullptr};
  // RunMessageBox runs the call, answers the box it shows with IDOK and keeps the text; the lambda
  // turns a true result into 1.
  const MessageBoxRun installed =
      RunMessageBox([&] { return InstallIcon(nullptr, *path, environment) ? 1 : 0; }, IDOK);
  EXPECT_EQ(installed.text, L"The icon has been installed.");
  EXPECT_EQ(installed.result, 1);
  // The forwarder program is embedded in this module as an SFX_EXE resource, so the copy on disk
  // must match its bytes exactly.
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_FORWARDER_PROGRAM), L"SFX_EXE");
  ASSERT_NE(found, nullptr);
  const auto* data =
      static_cast<const std::uint8_t*>(::LockResource(::LoadResource(nullptr, found)));
  EXPECT_EQ(ReadBytes(*path), Bytes(data, data + ::SizeofResource(nullptr, found)));
  // find returning 1 requires the forwarder path to start right after one leading character of the
  // open command, not merely to appear somewhere in it.
  EXPECT_EQ(ClassesValue(L"Tarnvault\\shell\\open\\command").value_or(L"").find(*path), 1U)
      << "the open command does not name the forwarder copy";

  const MessageBoxRun removed =
      RunMessageBox([&] { return UninstallIcon(nullptr, *path, environment) ? 1 : 0; }, IDOK);
  EXPECT_EQ(removed.text, L"The icon has been uninstalled.");
  EXPECT_EQ(removed.result, 1);
  // Uninstall deletes the copied program as well as the .vqt key.
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_FALSE(ClassesValue(L".vqt").has_value());
}

}  // namespace
}  // namespace tarnvault
