// Marksetter.exe and the registration it makes, end to end with the real
// programs: "I" registers the forwarder copy, the shell's "open" of a
// container then runs the forwarder through the registered command, and "D"
// removes everything again.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "registration/markwell.h"
#include "registration/registration_test_support_win.h"
#include "support/test_support.h"

namespace tarnvault::testing {
namespace {

std::filesystem::path Marksetter() { return ProgramFolder() / L"Marksetter.exe"; }

// <common application data>\Tarnvault\VQTK.exe, where the settings window
// puts the forwarder copy.
std::filesystem::path IconProgramPath() {
  std::array<wchar_t, MAX_PATH> folder{};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder.data()))) {
    return {};
  }
  return std::filesystem::path(folder.data()) / L"Tarnvault" / L"VQTK.exe";
}

std::wstring Quoted(const std::wstring& item) { return L"\"" + item + L"\""; }

std::wstring CommandLine(const std::wstring& action, const std::wstring& path) {
  return Quoted(action) + L" " + Quoted(path) +
         L" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"0\"";
}

int FindInstalled(const std::wstring& path) {
  return AprFindIconW(path.c_str(), L".vqt", L"Tarnvault", L"Tarnvault document", 0);
}

class MarksetterRun : public ::testing::Test {
 protected:
  void SetUp() override { RemoveTypeRegistration(); }
  void TearDown() override {
    RemoveTypeRegistration();
    std::error_code ignored;
    std::filesystem::remove(IconProgramPath(), ignored);
  }
};

TEST_F(MarksetterRun, InstallOpenAndUninstall) {
  const std::filesystem::path program = IconProgramPath();
  ASSERT_FALSE(program.empty());
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(ProgramFolder() / L"tarnoption.exe", program,
                             std::filesystem::copy_options::overwrite_existing);

  ASSERT_EQ(RunProgram(Marksetter(), CommandLine(L"I", program.wstring())),
            std::optional<DWORD>(0));
  const std::string path = program.string();
  EXPECT_EQ(RegQueryDefault(kExtensionKey), "Tarnvault");
  EXPECT_EQ(RegQueryDefault(kProgIdKey), "Tarnvault document");
  EXPECT_EQ(RegQueryDefault(kIconKey), path + ",0");
  EXPECT_EQ(RegQueryDefault(kCommandKey), OpenCommand(path));
  EXPECT_EQ(FindInstalled(program.wstring()), 1);

  // Opening a container as the file browser does reaches the main window
  // through the registered command and the forwarder, with the bare path.
  {
    ScratchFolder folder;
    const std::filesystem::path container = folder / L"My Files" / L"holiday photos.vqt";
    std::filesystem::create_directories(container.parent_path());
    WriteText(container, "KZQ");
    ForwardReceiver receiver;
    ASSERT_TRUE(receiver.ready());
    SHELLEXECUTEINFOW open{};
    open.cbSize = sizeof open;
    open.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    open.lpVerb = L"open";
    const std::wstring file = container.wstring();
    open.lpFile = file.c_str();
    open.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(::ShellExecuteExW(&open)) << ::GetLastError();
    ChildProcess forwarder(open.hProcess);
    const auto message = receiver.Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->code, 1000U);
    EXPECT_EQ(message->bytes, 522U);
    EXPECT_EQ(message->Path(), container.u16string());
    EXPECT_TRUE(message->ZeroFilledAfterPath());
    if (forwarder.started()) {
      EXPECT_EQ(forwarder.Wait(), std::optional<DWORD>(0));
    }
  }

  ASSERT_EQ(RunProgram(Marksetter(), CommandLine(L"D", program.wstring())),
            std::optional<DWORD>(0));
  EXPECT_TRUE(NothingRegistered());
  EXPECT_EQ(RegQueryDefault(kExtensionKey), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(program));
  EXPECT_EQ(FindInstalled(program.wstring()), 0);
}

TEST_F(MarksetterRun, FailuresExitNonZeroAndWriteNothing) {
  ScratchFolder folder;
  const std::wstring program = (folder / L"VQTK.exe").wstring();
  WriteText(program, "forwarder");
  const std::wstring q = Quoted(program);
  struct Case {
    const char* what;
    std::wstring arguments;
    DWORD status;
  };
  const Case cases[] = {
      {"no items", L"", 2},
      {"five items", L"\"I\" " + q + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\"", 2},
      {"seven items", CommandLine(L"I", program) + L" \"0\"", 2},
      {"unknown action", CommandLine(L"X", program), 2},
      {"lower-case action", CommandLine(L"i", program), 2},
      {"index not a number",
       L"\"I\" " + q + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"zero\"", 2},
      {"index out of range",
       L"\"I\" " + q + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"4294967296\"", 2},
      {"path past the library's buffer",
       CommandLine(L"I", L"C:\\" + std::wstring(300, L'p') + L".exe"), 1},
      {"empty ProgID", L"\"I\" " + q + L" \".vqt\" \"\" \"Tarnvault document\" \"0\"", 1},
      {"remove with nothing registered", CommandLine(L"D", program), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunProgram(Marksetter(), c.arguments), std::optional<DWORD>(c.status));
    EXPECT_TRUE(NothingRegistered());
    EXPECT_TRUE(std::filesystem::exists(program));
  }
}

}  // namespace
}  // namespace tarnvault::testing
