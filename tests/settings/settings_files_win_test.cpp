// The Windows half of the settings files: file attributes as the system
// keeps them, the path the error report names, and the program's folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "settings/settings_files.h"
#include "settings_test_support.h"

namespace tarnvault {
namespace {

using testing::Bytes;

// GetFileAttributesW returns INVALID_FILE_ATTRIBUTES when the path cannot be queried, so callers
// must check for that before testing single bits.
DWORD AttributesOf(const std::filesystem::path& path) { return ::GetFileAttributesW(path.c_str()); }

// Attribute checks go through the same public save operations the program uses, so they see
// whatever attributes those operations leave behind.
class WindowsSettingsFileTest : public testing::SettingsFolderTest {
 protected:
  // Writes one settings file through its operation.
  void Save(std::string_view name) {
    // Any name other than the option file name writes the saved-password file, so only the two
    // known names should be passed.
    if (name == kOptionFileName) {
      Options options = testing::SampleOptions();
      ASSERT_EQ(SaveOptions(storage_, options, nullptr), 0);
    } else {
      ASSERT_EQ(WriteSavedPassword(storage_, 1, u"secret"), 0);
    }
  }
};

TEST_F(WindowsSettingsFileTest, SavedFilesAreHiddenAndWritable) {
  for (const std::string_view name : {kOptionFileName, kSavedPasswordFileName}) {
    Save(name);
    const DWORD attributes = AttributesOf(PathOf(name));
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the hidden check by accident, so a
    // failed query is stopped first.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U) << name;
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0U) << name;
    // The storage's own hidden test must agree with what the system reports.
    EXPECT_TRUE(storage_.IsHidden(name));
  }
  // Neither save may raise an error report.
  EXPECT_TRUE(reports_.empty());
}

TEST_F(WindowsSettingsFileTest, HiddenReadOnlyFileIsReplacedAndHiddenAgain) {
  for (const std::string_view name : {kOptionFileName, kSavedPasswordFileName}) {
    SCOPED_TRACE(name);
    // The filler has a size and content that a real record would not have, so the size and content
    // checks below show the whole file was rewritten.
    PutFile(name, Bytes(700, 0x11));
    // A file that is both hidden and read-only has to be replaceable by the save.
    ASSERT_TRUE(::SetFileAttributesW(PathOf(name).c_str(),
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    Save(name);
    EXPECT_TRUE(reports_.empty());
    const Bytes written = FileBytes(name);
    EXPECT_EQ(written.size(),
              name == kOptionFileName ? kOptionRecordSize : kSavedPasswordRecordSize);
    EXPECT_NE(written, Bytes(written.size(), 0x11));
    // After the save, only the hidden bit of the two is set again and read-only stays cleared.
    EXPECT_EQ(AttributesOf(PathOf(name)) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  }
  // Loading afterwards shows that the replaced option file deciphers and decodes back to the
  // sample options.
  Options loaded;
  ASSERT_EQ(LoadOptions(storage_, loaded, nullptr, nullptr), 0);
  EXPECT_EQ(loaded, testing::SampleOptions());
}

TEST_F(WindowsSettingsFileTest, ErrorReportNamesTheFullPathAndTheSystemCode) {
  // A folder in the option file's place cannot be opened as a file, so the load fails with access
  // denied.
  ASSERT_TRUE(::CreateDirectoryW(PathOf(kOptionFileName).c_str(), nullptr));
  Options options;
  // The load still returns 0; the failure shows up only as exactly one report through the
  // storage's callback.
  EXPECT_EQ(LoadOptions(storage_, options, nullptr, nullptr), 0);
  ASSERT_EQ(reports_.size(), 1U);
  // The report names the full path: the scratch folder, a backslash and the file name.
  EXPECT_EQ(reports_[0].path.wstring(), folder_.path().wstring() + L"\\Tarnvault01.dat");
  EXPECT_EQ(reports_[0].error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

TEST(WindowsSettingsPathTest, ProgramAtADriveRootUsesTheRootFolder) {
  // A bare drive such as "X:" still gets a separator, giving "X:\name" rather than the
  // drive-relative "X:name".
  const FolderSettingsStorage storage(L"X:");
  EXPECT_EQ(storage.PathOf(kOptionFileName).wstring(), L"X:\\Tarnvault01.dat");
  EXPECT_EQ(storage.PathOf(kSavedPasswordFileName).wstring(), L"X:\\Tarnvault02.dat");
}

TEST(ProgramFolderTest, IsTheModulePathUpToItsLastBackslash) {
  std::array<wchar_t, kPathUnits> module{};
  const DWORD module_length =
      ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
  ASSERT_GT(module_length, 0U);
  const std::wstring full(module.data(), module_length);
  // The expected folder is the module path cut before its last backslash, so the backslash itself
  // is not included.
  const std::wstring expected = full.substr(0, full.rfind(L'\\'));

  std::array<wchar_t, kPathUnits> folder;
  // Filling with '#' makes any write past the folder's NUL visible.
  folder.fill(L'#');
  // The return value is the length of the module path, not the length of the folder.
  EXPECT_EQ(GetProgramFolder(folder), module_length);
  EXPECT_EQ(std::wstring(folder.data()), expected);
  // expected.size() is the NUL's index, so the next unit must still hold the filler.
  EXPECT_EQ(folder[expected.size() + 1], L'#') << "only the folder and its NUL are written";

  // The storage built from the program folder places its files directly inside that same folder.
  const std::optional<FolderSettingsStorage> storage = ProgramFolderStorage();
  ASSERT_TRUE(storage.has_value());
  EXPECT_EQ(storage->PathOf(kOptionFileName).wstring(), expected + L"\\Tarnvault01.dat");
}

}  // namespace
}  // namespace tarnvault
