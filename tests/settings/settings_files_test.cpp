// The four settings-file operations against real files in a scratch folder,
// through the platform's folder storage (POSIX natively, Windows under Wine).
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_files.h"
#include "settings_test_support.h"

namespace tarnvault {
namespace {

using testing::Bytes;
using testing::CbcEncrypt;
using testing::FolderField;
using testing::OptionKey;
using testing::PasswordKey;
using testing::SampleOptions;
using testing::ToBytes;

// Values no operation would produce, to see that an output was left alone.
Options SentinelOptions() {
  // Each field is set to 55 or to the folder text "sentinel", values the tests never expect from a
  // load or a save, so comparing with a fresh call shows whether anything was written.
  Options options;
  options.DeleteAfterEncrypt = 55;
  options.Reserved12 = 55;
  options.ConfirmOverwrite = 55;
  options.EncryptOutputFolder = FolderField(u"sentinel");
  options.Reserved1080 = 55;
  return options;
}

// 0x55 in every byte, so any write into the record shows.
OptionRecord SentinelRecord() {
  OptionRecord record;
  record.fill(0x55);
  return record;
}

// 55 is neither 0 nor 1, the two values the loads set, so an untouched first_use flag is seen as
// such.
constexpr std::int32_t kSentinelFlag = 55;

class OptionFileTest : public testing::SettingsFolderTest {};

TEST_F(OptionFileTest, FirstStartGivesDefaultsAndSaveCreatesTheHiddenFile) {
  Options options = SentinelOptions();
  std::int32_t first_use = kSentinelFlag;
  // With no file the load still returns 0, sets the first-use flag and gives default options.
  EXPECT_EQ(LoadOptions(storage_, options, nullptr, &first_use), 0);
  EXPECT_EQ(first_use, 1);
  EXPECT_EQ(options, DefaultOptions());

  OptionRecord record = SentinelRecord();
  Options untouched = SentinelOptions();
  first_use = kSentinelFlag;
  // Given a record, the load writes the defaults into it and leaves the options as they were.
  EXPECT_EQ(LoadOptions(storage_, untouched, &record, &first_use), 0);
  EXPECT_EQ(first_use, 1);
  EXPECT_EQ(record, DefaultOptionRecord());
  EXPECT_EQ(untouched, SentinelOptions());
  EXPECT_FALSE(storage_.Exists(kOptionFileName)) << "loading never creates the file";

  EXPECT_EQ(SaveOptions(storage_, options, nullptr), 0);
  // The saved file is exactly one record long and is hidden; decoded, it carries the magic and the
  // defaults.
  EXPECT_EQ(FileBytes(kOptionFileName).size(), kOptionRecordSize);
  EXPECT_TRUE(storage_.IsHidden(kOptionFileName));
  const OptionRecord stored = StoredOptionRecord();
  EXPECT_TRUE(HasOptionMagic(stored));
  EXPECT_EQ(DecodeOptions(stored), DefaultOptions());

  first_use = kSentinelFlag;
  // Once the file exists with its magic, first_use turns to 0.
  EXPECT_EQ(LoadOptions(storage_, options, nullptr, &first_use), 0);
  EXPECT_EQ(first_use, 0);
  // reports_ collects the errors the storage reports; none are expected on these paths.
  EXPECT_TRUE(reports_.empty());
}

TEST_F(OptionFileTest, EveryFieldSurvivesSaveAndLoad) {
  Options saved = SampleOptions();
  // Filling the whole array and putting a NUL at index 260 gives the longest text the field holds,
  // 260 units of a non-ASCII character.
  saved.EncryptOutputFolder.fill(u'\u00e9');  // longest text: 260 units
  saved.EncryptOutputFolder[260] = u'\0';
  const Options before_save = saved;
  ASSERT_EQ(SaveOptions(storage_, saved, nullptr), 0);
  // A save rewrites the options only when it clears a folder whose switch is off; this sample
  // keeps them equal.
  EXPECT_EQ(saved, before_save) << "nothing to drop, so the options stay as they were";
  EXPECT_EQ(StoredOptionRecord(), EncodeOptions(before_save));

  Options loaded;
  std::int32_t first_use = kSentinelFlag;
  ASSERT_EQ(LoadOptions(storage_, loaded, nullptr, &first_use), 0);
  EXPECT_EQ(first_use, 0);
  EXPECT_EQ(loaded, before_save);

  // A longer file is read as far as the record goes.
  Bytes longer = FileBytes(kOptionFileName);
  // Padding to 2000 bytes with 0xAB must not change the load, which reads only the first record's
  // worth of bytes.
  longer.resize(2000, 0xAB);
  PutFile(kOptionFileName, longer);
  loaded = Options{};
  ASSERT_EQ(LoadOptions(storage_, loaded, nullptr, nullptr), 0);
  EXPECT_EQ(loaded, before_save);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(OptionFileTest, FolderWhoseSwitchIsOffIsNeitherStoredNorKept) {
  // Each pass turns one folder switch on and the other off, so each folder is cleared once.
  for (const bool encrypt_on : {false, true}) {
    Options options = SampleOptions();
    options.UseEncryptOutputFolder = encrypt_on ? 1 : 0;
    options.UseDecryptOutputFolder = encrypt_on ? 0 : 1;
    ASSERT_EQ(SaveOptions(storage_, options, nullptr), 0);

    const OptionRecord stored = StoredOptionRecord();
    // Tells whether the byte range [begin, end) of the decoded stored record is all zero.
    const auto zero = [&stored](std::size_t begin, std::size_t end) {
      return std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(begin),
                         stored.begin() + static_cast<std::ptrdiff_t>(end),
                         [](std::uint8_t b) { return b == 0; });
    };
    // The two folder blocks are 522 bytes each (261 UTF-16 units, 260 of text plus a NUL): encrypt
    // at 36 to 558, decrypt at 558 to 1080; only the block whose switch is off is zeroed.
    EXPECT_EQ(zero(36, 558), !encrypt_on);
    EXPECT_EQ(zero(558, 1080), encrypt_on);
    // The save also clears that folder in the caller's options, so memory matches the file.
    EXPECT_EQ(options.EncryptOutputFolder,
              encrypt_on ? SampleOptions().EncryptOutputFolder : FolderText{});
    EXPECT_EQ(options.DecryptOutputFolder,
              encrypt_on ? FolderText{} : SampleOptions().DecryptOutputFolder);
  }
}

TEST_F(OptionFileTest, SaveFromCallerRecordWritesTheMagicAndRefreshesTheOptions) {
  // What the option page hands over: its own record, a folder kept although
  // its switch is off, and no magic.
  OptionRecord record = EncodeOptions(SampleOptions());
  // Overwriting bytes 0 to 3 leaves the record without the magic.
  record[0] = 'A';
  record[1] = 'B';
  record[2] = 'C';
  record[3] = 'D';
  record[20] = 0;  // UseEncryptOutputFolder off, folder text still there
  const OptionRecord given = record;
  Options options = SentinelOptions();
  // With a record given, the save writes that record with the magic added, in place of encoding
  // the options.
  ASSERT_EQ(SaveOptions(storage_, options, &record), 0);

  EXPECT_EQ(record, given) << "the caller's buffer is not changed";
  OptionRecord expected = given;
  WriteOptionMagic(expected);
  EXPECT_EQ(StoredOptionRecord(), expected);
  // The folder whose switch is off stays in both the file and the refreshed options: unlike a save
  // from options, a save from a record does not clear it.
  EXPECT_EQ(options, DecodeOptions(expected)) << "the options equal what was written";
  EXPECT_TRUE(reports_.empty());
}

// The record is filled from the file while the options keep their sentinel values.
TEST_F(OptionFileTest, LoadIntoCallerRecordLeavesTheOptionsAlone) {
  Options saved = SampleOptions();
  ASSERT_EQ(SaveOptions(storage_, saved, nullptr), 0);

  Options options = SentinelOptions();
  OptionRecord record = SentinelRecord();
  std::int32_t first_use = kSentinelFlag;
  ASSERT_EQ(LoadOptions(storage_, options, &record, &first_use), 0);
  EXPECT_EQ(record, EncodeOptions(SampleOptions()));
  EXPECT_EQ(first_use, 0);
  EXPECT_EQ(options, SentinelOptions());
}

TEST_F(OptionFileTest, FileShorterThan512BytesIsIgnoredSilently) {
  Options saved = SampleOptions();
  ASSERT_EQ(SaveOptions(storage_, saved, nullptr), 0);
  const Bytes whole = FileBytes(kOptionFileName);

  // Below 512 bytes neither kind of load touches its outputs or first_use, and no error is
  // reported.
  for (const std::size_t size : {0U, 1U, 511U}) {
    PutFile(kOptionFileName,
            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    Options options = SentinelOptions();
    OptionRecord record = SentinelRecord();
    std::int32_t first_use = kSentinelFlag;
    EXPECT_EQ(LoadOptions(storage_, options, nullptr, &first_use), 0);
    EXPECT_EQ(LoadOptions(storage_, options, &record, &first_use), 0);
    EXPECT_EQ(options, SentinelOptions()) << size;
    EXPECT_EQ(record, SentinelRecord()) << size;
    EXPECT_EQ(first_use, kSentinelFlag) << size;
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(OptionFileTest, CutFileIsReadAsFarAsItGoes) {
  Options saved = SampleOptions();
  ASSERT_EQ(SaveOptions(storage_, saved, nullptr), 0);
  const Bytes whole = FileBytes(kOptionFileName);

  // 1088 bytes still cover every block up to the field at offset 1080; a
  // shorter file keeps only the switches.
  for (const std::size_t size : {512U, 700U, 1088U, 1535U}) {
    PutFile(kOptionFileName,
            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    Options loaded = SentinelOptions();
    std::int32_t first_use = kSentinelFlag;
    ASSERT_EQ(LoadOptions(storage_, loaded, nullptr, &first_use), 0);
    SCOPED_TRACE(size);
    EXPECT_EQ(first_use, 0);
    // These fields and switches come through even from a 512-byte file.
    EXPECT_EQ(loaded.DeleteAfterEncrypt, saved.DeleteAfterEncrypt);
    EXPECT_EQ(loaded.Reserved12, saved.Reserved12);
    EXPECT_EQ(loaded.UseDecryptOutputFolder, saved.UseDecryptOutputFolder);
    EXPECT_EQ(loaded.OutputToPrivateDisk, saved.OutputToPrivateDisk);
    // From 1088 bytes on, every field up to the one at offset 1080 is covered, so the whole
    // options match.
    if (size >= 1088) {
      EXPECT_EQ(loaded, saved);
    }
    // Whatever noise the missing blocks became, the texts end inside their
    // buffers.
    EXPECT_LT(std::u16string(loaded.EncryptOutputFolder.data()).size(), kPathUnits);
    EXPECT_LT(std::u16string(loaded.DecryptOutputFolder.data()).size(), kPathUnits);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(OptionFileTest, RecordWithoutTheMagicMeansFirstUse) {
  OptionRecord no_magic = EncodeOptions(SampleOptions());
  no_magic[0] = 'W';
  Bytes noise(kOptionRecordSize);
  // A fixed byte pattern, i * 31 + 7 cut to a byte, the same on every run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"noise", noise},
      {"record without magic", ToBytes(CbcEncrypt(no_magic, OptionKey()))},
      {"good record, other key",
       ToBytes(CbcEncrypt(EncodeOptions(SampleOptions()), PasswordKey()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(kOptionFileName, c.file);
    Options options = SentinelOptions();
    std::int32_t first_use = kSentinelFlag;
    // The load still returns 0; the bad file is treated as a first start, with defaults and
    // first_use 1, both with and without a record.
    ASSERT_EQ(LoadOptions(storage_, options, nullptr, &first_use), 0);
    EXPECT_EQ(first_use, 1);
    EXPECT_EQ(options, DefaultOptions());

    OptionRecord record = SentinelRecord();
    first_use = kSentinelFlag;
    ASSERT_EQ(LoadOptions(storage_, options, &record, &first_use), 0);
    EXPECT_EQ(first_use, 1);
    EXPECT_EQ(record, DefaultOptionRecord());
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(OptionFileTest, HiddenReadOnlyFileIsReplacedAndHiddenAgain) {
  Options first = DefaultOptions();
  ASSERT_EQ(SaveOptions(storage_, first, nullptr), 0);
  // Removing owner write makes the file read-only; the next save must still replace it and set it
  // hidden.
  std::filesystem::permissions(PathOf(kOptionFileName), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);

  Options second = SampleOptions();
  ASSERT_EQ(SaveOptions(storage_, second, nullptr), 0);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(StoredOptionRecord(), EncodeOptions(SampleOptions()));
  EXPECT_TRUE(storage_.IsHidden(kOptionFileName));
}

// Something that exists under the file's name but cannot be opened as a
// file: a folder. This fails for every user, root included.
class UnopenableFileTest : public testing::SettingsFolderTest {
 protected:
  // A folder with the file's name makes every open of that name fail.
  void Block(std::string_view name) { std::filesystem::create_directory(PathOf(name)); }

  // Exactly one report must name the file with a nonzero error; clearing the reports lets the next
  // call be counted from zero.
  void ExpectOneReport(std::string_view name) {
    ASSERT_EQ(reports_.size(), 1U);
    EXPECT_EQ(reports_[0].path, PathOf(name));
    EXPECT_NE(reports_[0].error, 0U);
    reports_.clear();
  }
};

TEST_F(UnopenableFileTest, OptionFileIsReportedAndNothingChanges) {
  Block(kOptionFileName);
  Options options = SentinelOptions();
  OptionRecord record = SentinelRecord();
  std::int32_t first_use = kSentinelFlag;
  // Each load returns 0 yet reports once and changes neither the options, the record nor
  // first_use.
  EXPECT_EQ(LoadOptions(storage_, options, nullptr, &first_use), 0);
  ExpectOneReport(kOptionFileName);
  EXPECT_EQ(LoadOptions(storage_, options, &record, &first_use), 0);
  ExpectOneReport(kOptionFileName);
  EXPECT_EQ(options, SentinelOptions());
  EXPECT_EQ(record, SentinelRecord());
  EXPECT_EQ(first_use, kSentinelFlag);

  options = SampleOptions();
  options.UseEncryptOutputFolder = 0;
  const Options before = options;
  // The save returns 0 too, and reports the failure.
  EXPECT_EQ(SaveOptions(storage_, options, nullptr), 0);
  ExpectOneReport(kOptionFileName);
  // UseEncryptOutputFolder is off, so a save that succeeded would have cleared that folder in the
  // options.
  EXPECT_EQ(options, before) << "a failed save does not refresh the options";
}

TEST_F(UnopenableFileTest, PasswordFileIsReportedAndNothingChanges) {
  Block(kSavedPasswordFileName);
  std::int32_t save_switch = kSentinelFlag;
  std::array<char16_t, kSavedPasswordUnits> password;
  password.fill(u'#');
  // The failed read leaves both the switch and the buffer untouched.
  EXPECT_EQ(ReadSavedPassword(storage_, &save_switch, password), 0);
  ExpectOneReport(kSavedPasswordFileName);
  EXPECT_EQ(save_switch, kSentinelFlag);
  EXPECT_EQ(password[0], u'#');

  // Like the option file, a failed password write returns 0 and reports once.
  EXPECT_EQ(WriteSavedPassword(storage_, 1, u"secret"), 0);
  ExpectOneReport(kSavedPasswordFileName);
}

class PasswordFileTest : public testing::SettingsFolderTest {
 protected:
  struct Read {
    std::int32_t save_switch;
    std::u16string password;
  };

  Read ReadBack() {
    // One unit more than the caller's buffer, always NUL, so an untouched
    // buffer still reads back as text.
    std::int32_t save_switch = kSentinelFlag;
    // Only the first kSavedPasswordUnits are handed over as a span; the last unit stays NUL.
    std::array<char16_t, kSavedPasswordUnits + 1> password;
    password.fill(u'#');
    password.back() = u'\0';
    EXPECT_EQ(ReadSavedPassword(storage_, &save_switch,
                                std::span<char16_t>(password.data(), kSavedPasswordUnits)),
              0);
    return {save_switch, std::u16string(password.data())};
  }
};

TEST_F(PasswordFileTest, AcceptedPasswordsReadBackAsWritten) {
  // 64 units is the longest password accepted; 65 is refused.
  const std::u16string longest(64, u'z');
  const struct {
    std::int32_t save_switch;
    const char16_t* password;
    std::int32_t stored_switch;
    std::u16string stored_password;
  } cases[] = {
      {1, longest.c_str(), 1, longest},
      {1, u"p\u00e4ss word", 1, u"p\u00e4ss word"},
      {0, u"x", 0, u"x"},  // the page passes its text along with the switch off
      {0, u"", 0, u""},
      {0, nullptr, 0, u""},
      {2, u"abc", 0, u"abc"},  // only 1 means on
  };
  // The index of the case within the array names it in failure output.
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    ASSERT_EQ(WriteSavedPassword(storage_, c.save_switch, c.password), 0);
    // Every accepted write gives a hidden file exactly one record long.
    EXPECT_EQ(FileBytes(kSavedPasswordFileName).size(), kSavedPasswordRecordSize);
    EXPECT_TRUE(storage_.IsHidden(kSavedPasswordFileName));
    SavedPasswordRecord expected;
    // The expected bytes use the switch and text that should be stored: a null password is stored
    // as empty text, and a switch of 2 as 0.
    EncodeSavedPassword(c.stored_switch, c.stored_password, expected);
    EXPECT_EQ(StoredPasswordRecord(), expected);
    const Read read = ReadBack();
    EXPECT_EQ(read.save_switch, c.stored_switch);
    EXPECT_EQ(read.password, c.stored_password);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PasswordFileTest, RefusedPasswordsLeaveTheOldFile) {
  const std::u16string too_long(65, u'z');
  const struct {
    std::int32_t save_switch;
    const char16_t* password;
  } cases[] = {{1, too_long.c_str()}, {0, too_long.c_str()}, {1, u""}, {1, nullptr}};

  for (const auto& c : cases) {
    // Refused are 65 units with either switch, and an empty or null password with the switch on;
    // each returns -1.
    EXPECT_EQ(WriteSavedPassword(storage_, c.save_switch, c.password), -1);
  }
  EXPECT_FALSE(storage_.Exists(kSavedPasswordFileName)) << "a refusal creates no file";

  // With a file in place, each refusal must leave its bytes identical.
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"old"), 0);
  const Bytes old_file = FileBytes(kSavedPasswordFileName);
  for (const auto& c : cases) {
    EXPECT_EQ(WriteSavedPassword(storage_, c.save_switch, c.password), -1);
    EXPECT_EQ(FileBytes(kSavedPasswordFileName), old_file);
  }
  EXPECT_EQ(ReadBack().password, u"old");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PasswordFileTest, MissingFileGivesSwitchZeroAndNoPassword) {
  // With no file the read sets the switch to 0 and writes an empty text, and no file is created.
  const Read read = ReadBack();
  EXPECT_EQ(read.save_switch, 0);
  EXPECT_EQ(read.password, u"");
  EXPECT_FALSE(storage_.Exists(kSavedPasswordFileName));
}

TEST_F(PasswordFileTest, ShortFileIsIgnoredSilently) {
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"secret"), 0);
  Bytes whole = FileBytes(kSavedPasswordFileName);
  // Below 512 bytes the read writes neither the switch nor the buffer, which stays all '#'.
  for (const std::size_t size : {0U, 16U, 511U}) {
    PutFile(kSavedPasswordFileName,
            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    const Read read = ReadBack();
    EXPECT_EQ(read.save_switch, kSentinelFlag) << size;
    EXPECT_EQ(read.password, std::u16string(kSavedPasswordUnits, u'#')) << size;
  }
  // A longer file is read for its first 512 bytes.
  whole.resize(600, 0xCD);
  PutFile(kSavedPasswordFileName, whole);
  EXPECT_EQ(ReadBack().password, u"secret");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PasswordFileTest, OverlongStoredTextIsCutTo64Characters) {
  // Only a file from elsewhere can hold this: 100 characters before the NUL.
  SavedPasswordRecord record{};
  // Switch at byte 4 and 100 'q' units from byte 8, each unit's first byte set, encrypted with the
  // password key as a stored file would be.
  record[4] = 1;
  for (std::size_t i = 0; i < 100; ++i) record[8 + 2 * i] = 'q';
  PutFile(kSavedPasswordFileName, ToBytes(CbcEncrypt(record, PasswordKey())));

  // Eight '#' units beyond the span show any write past the caller's buffer.
  std::array<char16_t, kSavedPasswordUnits + 8> guarded;
  guarded.fill(u'#');
  std::int32_t save_switch = 0;
  ASSERT_EQ(ReadSavedPassword(storage_, &save_switch,
                              std::span<char16_t>(guarded.data(), kSavedPasswordUnits)),
            0);
  EXPECT_EQ(save_switch, 1);
  // The text is cut to 64 'q' units and followed by a NUL inside the span.
  EXPECT_EQ(std::u16string(guarded.data()), std::u16string(64, u'q'));
  for (std::size_t i = kSavedPasswordUnits; i < guarded.size(); ++i) {
    EXPECT_EQ(guarded[i], u'#') << "written past the caller's buffer at " << i;
  }
}

}  // namespace
}  // namespace tarnvault
