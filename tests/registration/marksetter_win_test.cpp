// Marksetter.exe and the registration it makes, end to end with the real
// programs: "I" registers the forwarder copy, the shell's "open" of a
// container then runs the forwarder through the registered command, and "D"
// removes everything again.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "registration/markwell_win.h"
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

TEST_F(MarksetterRun, MalformedLinesAndLibraryFailuresExitNonZero) {
  const std::filesystem::path program = IconProgramPath();
  ASSERT_FALSE(program.empty());
  std::filesystem::create_directories(program.parent_path());
  WriteText(program, "forwarder");
  const std::wstring q = Quoted(program.wstring());
  struct Case {
    const char* what;
    std::wstring arguments;
    DWORD status;
  };
  const Case cases[] = {
      {"no items", L"", 2},
      {"unknown action", CommandLine(L"X", program.wstring()), 2},
      {"lower-case action", CommandLine(L"i", program.wstring()), 2},
      {"index not a number",
       L"\"I\" " + q + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"zero\"", 2},
      {"index out of range",
       L"\"I\" " + q + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"4294967296\"", 2},
      {"remove with nothing registered", CommandLine(L"D", program.wstring()), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunProgram(Marksetter(), c.arguments), std::optional<DWORD>(c.status));
    EXPECT_TRUE(NothingRegistered());
    EXPECT_TRUE(std::filesystem::exists(program));
  }
}

// A class of another program, under the same machine-wide root: an
// extension, the class with a print verb and a CLSID.
constexpr wchar_t kVictimExtensionKey[] = L"SOFTWARE\\Classes\\.zzvictim";
constexpr wchar_t kVictimClassKey[] = L"SOFTWARE\\Classes\\TarnvaultVictimClass";
constexpr const wchar_t* kVictimKeys[] = {
    kVictimExtensionKey,
    kVictimClassKey,
    L"SOFTWARE\\Classes\\TarnvaultVictimClass\\shell\\print\\command",
    L"SOFTWARE\\Classes\\TarnvaultVictimClass\\CLSID",
};

bool WriteDefaultValue(const wchar_t* key, const std::wstring& text) {
  UniqueRegistryKey opened;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, opened.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return ::RegSetValueExW(opened.get(), nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// What Marksetter could damage: the victim's file and keys, and the
// program's own registration and program copy.
struct MachineState {
  std::string victim_file;
  std::vector<std::optional<std::vector<BYTE>>> victim_values;
  int registered = 0;
  bool copy_exists = false;

  bool operator==(const MachineState&) const = default;
};

class RefusedLines : public MarksetterRun {
 protected:
  void SetUp() override {
    MarksetterRun::SetUp();
    own_ = IconProgramPath();
    ASSERT_FALSE(own_.empty());
    victim_ = scratch_ / L"victim.txt";
    Plant();
  }

  // The program's registration with its copy, and the victim's file and
  // class, each as the line before may have left them.
  void Plant() {
    std::filesystem::create_directories(own_.parent_path());
    std::filesystem::copy_file(ProgramFolder() / L"tarnoption.exe", own_,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(AprSetIconW(own_.c_str(), L".vqt", L"Tarnvault", L"Tarnvault document", 0), 1);
    ASSERT_EQ(FindInstalled(own_.wstring()), 1);
    WriteText(victim_, "the victim's own file");
    ASSERT_TRUE(WriteDefaultValue(kVictimKeys[0], L"TarnvaultVictimClass"));
    ASSERT_TRUE(WriteDefaultValue(kVictimKeys[1], L"A victim document"));
    ASSERT_TRUE(WriteDefaultValue(kVictimKeys[2], L"\"C:\\victim.exe\" /p \"%1\""));
    ASSERT_TRUE(WriteDefaultValue(kVictimKeys[3], L"{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  }
  void TearDown() override {
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kVictimExtensionKey);
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kVictimClassKey);
    MarksetterRun::TearDown();
  }

  MachineState State() const {
    MachineState state;
    std::ifstream in(victim_, std::ios::binary);
    state.victim_file.assign(std::istreambuf_iterator<char>(in), {});
    for (const wchar_t* key : kVictimKeys) {
      const std::optional<StoredValue> value = ReadDefault(key);
      state.victim_values.push_back(value ? std::optional(value->bytes) : std::nullopt);
    }
    state.registered = FindInstalled(own_.wstring());
    state.copy_exists = std::filesystem::exists(own_);
    return state;
  }

  ScratchFolder scratch_;
  std::filesystem::path own_;
  std::filesystem::path victim_;
};

// Every line but the main program's own is refused with 2 before anything
// is touched, whichever action it asks for.
TEST_F(RefusedLines, LeaveEveryFileAndKeyAsTheyWere) {
  const MachineState before = State();
  ASSERT_EQ(before.victim_values.size(), 4U);
  for (const auto& value : before.victim_values) ASSERT_TRUE(value.has_value());

  const std::wstring own = own_.wstring();
  const std::wstring victim = victim_.wstring();
  const std::wstring folder = own_.parent_path().wstring();
  const auto items = [](const std::wstring& path, const std::wstring& extension,
                        const std::wstring& prog_id, const std::wstring& description,
                        const std::wstring& index) {
    return Quoted(path) + L" " + Quoted(extension) + L" " + Quoted(prog_id) + L" " +
           Quoted(description) + L" " + Quoted(index);
  };
  const auto with_path = [&](const std::wstring& path) {
    return items(path, L".vqt", L"Tarnvault", L"Tarnvault document", L"0");
  };
  struct Case {
    std::string what;
    std::wstring items;  // after the action
  };
  std::vector<Case> cases = {
      {"another program's everything",
       items(victim, L".zzvictim", L"TarnvaultVictimClass", L"x", L"0")},
      {"other extension", items(own, L".zzvictim", L"Tarnvault", L"Tarnvault document", L"0")},
      {"extension in capitals", items(own, L".VQT", L"Tarnvault", L"Tarnvault document", L"0")},
      {"other class", items(own, L".vqt", L"TarnvaultVictimClass", L"Tarnvault document", L"0")},
      {"other description", items(own, L".vqt", L"Tarnvault", L"A victim document", L"0")},
      {"other index", items(own, L".vqt", L"Tarnvault", L"Tarnvault document", L"1")},
      {"other program file", with_path(victim)},
      {"a copy elsewhere", with_path((scratch_ / L"Tarnvault" / L"VQTK.exe").wstring())},
      {"a step up and back to the copy", with_path(folder + L"\\..\\Tarnvault\\VQTK.exe")},
      {"steps up to the victim",
       with_path(folder + L"\\..\\..\\..\\..\\..\\..\\..\\..\\" + victim.substr(3))},
      {"a trailing dot", with_path(own + L".")},
      {"a trailing blank", with_path(own + L" ")},
      {"a stream of the copy", with_path(own + L":victim")},
      {"slashes", with_path(std::filesystem::path(own).generic_wstring())},
      {"the long form", with_path(L"\\\\?\\" + own)},
      {"the folder", with_path(folder)},
      {"five items", Quoted(own) + L" \".vqt\" \"Tarnvault\" \"Tarnvault document\""},
      {"seven items", with_path(own) + L" \"0\""},
  };
  // The copy's short name, where the file system gives it one.
  std::array<wchar_t, MAX_PATH> short_name{};
  const DWORD length =
      ::GetShortPathNameW(own.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  if (length > 0 && length < short_name.size() && own != short_name.data()) {
    cases.push_back({"the short name", with_path(short_name.data())});
  }

  for (const Case& c : cases) {
    for (const wchar_t* action : {L"D", L"I"}) {
      SCOPED_TRACE(c.what + (*action == L'D' ? " (remove)" : " (install)"));
      Plant();
      EXPECT_EQ(RunProgram(Marksetter(), Quoted(action) + L" " + c.items), std::optional<DWORD>(2));
      EXPECT_TRUE(State() == before) << "something was touched";
    }
  }
}

// The copy named in other letters is the same file to Windows: accepted,
// and the registration names the copy as the helper spells it, so that the
// main program finds it.
TEST_F(MarksetterRun, TheCopyInOtherLettersIsTheSameFile) {
  const std::filesystem::path program = IconProgramPath();
  ASSERT_FALSE(program.empty());
  std::filesystem::create_directories(program.parent_path());
  WriteText(program, "forwarder");
  std::wstring upper = program.wstring();
  std::wstring lower = upper;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  ASSERT_NE(upper, program.wstring());

  ASSERT_EQ(RunProgram(Marksetter(), CommandLine(L"I", upper)), std::optional<DWORD>(0));
  EXPECT_EQ(RegQueryDefault(kIconKey), program.string() + ",0");
  EXPECT_EQ(FindInstalled(program.wstring()), 1);
  ASSERT_EQ(RunProgram(Marksetter(), CommandLine(L"D", lower)), std::optional<DWORD>(0));
  EXPECT_TRUE(NothingRegistered());
  EXPECT_FALSE(std::filesystem::exists(program));
}

}  // namespace
}  // namespace tarnvault::testing
