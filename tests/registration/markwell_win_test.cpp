// markwell.dll for real: the registry of the Wine prefix, read back directly
// and through reg.exe. This program binds the library as the main program
// does, by ordinal.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "registration/markwell_win.h"
#include "registration/registration_test_support_win.h"
#include "support/test_support.h"

namespace tarnvault::testing {
namespace {

constexpr wchar_t kExtension[] = L".vqt";
constexpr wchar_t kProgId[] = L"Tarnvault";
constexpr wchar_t kDescription[] = L"Tarnvault document";

class Markwell : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveTypeRegistration();
    program_ = (folder_ / L"VQTK.exe").wstring();
    WriteText(program_, "forwarder");
  }
  void TearDown() override { RemoveTypeRegistration(); }

  int Set(int icon_index = 0) {
    return AprSetIconW(program_.c_str(), kExtension, kProgId, kDescription, icon_index);
  }
  int Find(int icon_index = 0) {
    return AprFindIconW(program_.c_str(), kExtension, kProgId, kDescription, icon_index);
  }
  std::string ProgramA() const { return std::filesystem::path(program_).string(); }

  ScratchFolder folder_;
  std::wstring program_;
};

TEST_F(Markwell, SetWritesTheFourValuesExactly) {
  ASSERT_EQ(Set(), 1);
  const std::string path = ProgramA();
  const struct {
    const wchar_t* key;
    std::string text;
  } expected[] = {
      {kExtensionKey, "Tarnvault"},
      {kProgIdKey, "Tarnvault document"},
      {kIconKey, path + ",0"},
      {kCommandKey, OpenCommand(path)},
  };
  for (const auto& value : expected) {
    SCOPED_TRACE(std::filesystem::path(value.key).string());
    // As reg.exe shows it, and as stored: REG_SZ, the text and nothing
    // else. The library passes the length without the NUL; the system adds
    // the terminator itself when the byte after the count is one.
    EXPECT_EQ(RegQueryDefault(value.key), value.text);
    const std::optional<StoredValue> stored = ReadDefault(value.key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    std::vector<BYTE> bytes = stored->bytes;
    if (bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0) {
      bytes.resize(bytes.size() - 2);
    }
    EXPECT_EQ(bytes, Utf16Bytes(value.text));
  }
  EXPECT_EQ(Find(), 1);
}

TEST_F(Markwell, SetTwiceAndAnotherIconIndex) {
  EXPECT_EQ(Set(), 1);
  EXPECT_EQ(Set(), 1);
  EXPECT_EQ(Find(), 1);
  ASSERT_EQ(Set(3), 1);
  EXPECT_EQ(RegQueryDefault(kIconKey), ProgramA() + ",3");
  EXPECT_EQ(RegQueryDefault(kCommandKey), OpenCommand(ProgramA()));
  EXPECT_EQ(Find(3), 1);
  EXPECT_EQ(Find(0), 0);
}

TEST_F(Markwell, FindComparesEverythingExactly) {
  ASSERT_EQ(Set(), 1);
  const std::wstring other_program = (folder_ / L"Other.exe").wstring();
  WriteText(other_program, "another program");
  EXPECT_EQ(AprFindIconW(program_.c_str(), kExtension, kProgId, kDescription, 1), 0);
  EXPECT_EQ(AprFindIconW(program_.c_str(), kExtension, kProgId, L"Tarnvault Document", 0), 0);
  EXPECT_EQ(AprFindIconW(other_program.c_str(), kExtension, kProgId, kDescription, 0), 0);

  // Another program that took over a value, even in letter case only.
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kExtensionKey, nullptr, REG_SZ, L"tarnvault", 20);
  EXPECT_EQ(Find(), 0);
  ASSERT_EQ(Set(), 1);
  // The same text as another type.
  const std::wstring command = L"\"" + program_ + L"\" \"%1\"";
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, REG_EXPAND_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  EXPECT_EQ(Find(), 0);
  // A value stored with its NUL, as other tools write it, is the same text.
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  EXPECT_EQ(Find(), 1);

  // A key of the four missing.
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kCommandKey);
  EXPECT_EQ(Find(), 0);
  ASSERT_EQ(Set(), 1);
  // All four intact, but the program file gone.
  std::filesystem::remove(program_);
  EXPECT_EQ(Find(), 0);
}

TEST_F(Markwell, RemoveDeletesKeysAndProgram) {
  ASSERT_EQ(Set(), 1);
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Tarnvault\\shell\\edit\\command",
                    nullptr, REG_SZ, L"x", 4);
  EXPECT_EQ(AprRemoveIconW(program_.c_str(), kExtension, kProgId), 1);
  EXPECT_TRUE(NothingRegistered());
  EXPECT_FALSE(std::filesystem::exists(program_));
  EXPECT_EQ(Find(), 0);
}

TEST_F(Markwell, RemoveWithNothingRegisteredKeepsTheProgram) {
  EXPECT_EQ(AprRemoveIconW(program_.c_str(), kExtension, kProgId), 0);
  EXPECT_TRUE(std::filesystem::exists(program_));
  // Stopping at the first failed step: the ProgID's keys stay.
  ASSERT_EQ(Set(), 1);
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kExtensionKey);
  EXPECT_EQ(AprRemoveIconW(program_.c_str(), kExtension, kProgId), 0);
  EXPECT_TRUE(KeyExists(kIconKey));
  EXPECT_TRUE(KeyExists(kCommandKey));
  EXPECT_TRUE(std::filesystem::exists(program_));
}

TEST_F(Markwell, ArgumentsThatDoNotFitWriteNothing) {
  const std::wstring p = program_;
  const std::wstring long_path = L"C:\\" + std::wstring(254, L'p') + L".exe";  // 261
  struct Case {
    const char* what;
    std::wstring path, extension, prog_id, description;
    int icon_index;
  };
  const Case cases[] = {
      {"path of 261 characters", long_path, kExtension, kProgId, kDescription, 0},
      {"extension of 33", p, L"." + std::wstring(32, L'e'), kProgId, kDescription, 0},
      {"ProgID of 257", p, kExtension, std::wstring(257, L'T'), kDescription, 0},
      {"ProgID too long for its keys", p, kExtension, std::wstring(225, L'T'), kDescription, 0},
      {"description of 261", p, kExtension, kProgId, std::wstring(261, L'd'), 0},
      {"icon index of seven characters", p, kExtension, kProgId, kDescription, 1000000},
      {"negative index of seven characters", p, kExtension, kProgId, kDescription, -100000},
      {"empty ProgID", p, kExtension, L"", kDescription, 0},
      {"empty extension", p, L"", kProgId, kDescription, 0},
      {"character without an ANSI form", p, kExtension, kProgId, L"Tarnvault \u6587\u66f8", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AprSetIconW(c.path.c_str(), c.extension.c_str(), c.prog_id.c_str(),
                          c.description.c_str(), c.icon_index),
              0);
    EXPECT_TRUE(NothingRegistered());
    for (const std::wstring& name : {c.extension, c.prog_id}) {
      if (!name.empty()) {
        EXPECT_FALSE(KeyExists((L"SOFTWARE\\Classes\\" + name).c_str()));
      }
    }
  }
  EXPECT_EQ(AprSetIconW(nullptr, kExtension, kProgId, kDescription, 0), 0);
  EXPECT_EQ(AprSetIconA(nullptr, ".vqt", "Tarnvault", "d", 0), 0);
  EXPECT_TRUE(NothingRegistered());

  // Find and Remove refuse the same way, and Remove deletes nothing.
  ASSERT_EQ(Set(), 1);
  EXPECT_EQ(AprFindIconW(long_path.c_str(), kExtension, kProgId, kDescription, 0), 0);
  EXPECT_EQ(AprRemoveIconW(long_path.c_str(), kExtension, kProgId), 0);
  EXPECT_EQ(AprRemoveIconW(p.c_str(), kExtension, L""), 0);
  EXPECT_EQ(AprRemoveIconW(p.c_str(), kExtension, nullptr), 0);
  EXPECT_EQ(Find(), 1);
}

TEST_F(Markwell, NarrowAndWideFormsAgree) {
  const std::string path = ProgramA();
  ASSERT_EQ(AprSetIconA(path.c_str(), ".vqt", "Tarnvault", "Tarnvault document", 0), 1);
  EXPECT_EQ(Find(), 1);
  EXPECT_EQ(AprFindIconA(path.c_str(), ".vqt", "Tarnvault", "Tarnvault document", 0), 1);
  EXPECT_EQ(AprRemoveIconA(path.c_str(), ".vqt", "Tarnvault"), 1);
  EXPECT_TRUE(NothingRegistered());
}

// The library exports every function by name and by its fixed ordinal.
TEST(MarkwellExports, NamesAndOrdinals) {
  const HMODULE library = ::GetModuleHandleW(L"markwell.dll");
  ASSERT_NE(library, nullptr);
  const char* const names[] = {"AprSetIconA", "AprFindIconA", "AprRemoveIconA",
                               "AprSetIconW", "AprFindIconW", "AprRemoveIconW"};
  for (std::size_t ordinal = 1; ordinal <= 6; ++ordinal) {
    const FARPROC by_name = ::GetProcAddress(library, names[ordinal - 1]);
    const FARPROC by_ordinal = ::GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
    EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
    EXPECT_EQ(by_name, by_ordinal) << names[ordinal - 1];
  }
  EXPECT_EQ(reinterpret_cast<void*>(&AprFindIconW),
            reinterpret_cast<void*>(::GetProcAddress(library, MAKEINTRESOURCEA(5))));
}

}  // namespace
}  // namespace tarnvault::testing
