// Byte layouts of the two settings records, their defaults and their
// encipherment under the configured keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "settings/settings_records.h"
#include "settings_test_support.h"

namespace tarnvault {
namespace {

using testing::CbcEncrypt;
using testing::FolderField;
using testing::OptionKey;
using testing::PasswordKey;
using testing::SampleOptions;

// Assembles four bytes low byte first, e.g. bytes 01 02 03 04 at offset 4 give 0x04030201.
std::uint32_t At32(const OptionRecord& record, std::size_t offset) {
  return static_cast<std::uint32_t>(record[offset]) |
         (static_cast<std::uint32_t>(record[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(record[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(record[offset + 3]) << 24);
}

// The UTF-16LE text of a field, up to its NUL or the field's end.
std::u16string TextAt(const std::uint8_t* field, std::size_t units) {
  // Each UTF-16LE unit is two bytes, low byte first; reading stops at a NUL, or after `units`
  // units when the field has none.
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) {
    const auto unit = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

// Checks the half-open byte range [begin, end).
bool AllZero(const OptionRecord& record, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (record[i] != 0) return false;
  }
  return true;
}

TEST(OptionRecordTest, EveryFieldSitsAtItsOffsetLittleEndian) {
  Options options = SampleOptions();
  // Values with four different bytes catch a swapped byte order or a field
  // written one slot off.
  options.DeleteAfterEncrypt = 0x04030201;
  options.DeleteAfterDecrypt = 0x14131211;
  options.SelfDecryptDefault = 0x24232221;
  options.ConfirmOverwrite = 0x34333231;
  options.OutputToPrivateDisk = 0x44434241;
  const OptionRecord record = EncodeOptions(options);

  // The first four bytes are the magic 'V', 'Q', 'T' and a zero byte; the 32-bit fields start
  // right after it at offset 4.
  EXPECT_EQ(record[0], 'V');
  EXPECT_EQ(record[1], 'Q');
  EXPECT_EQ(record[2], 'T');
  EXPECT_EQ(record[3], 0);
  // 0x01 at offset 4 and 0x04 at offset 7 are the lowest and highest bytes of DeleteAfterEncrypt.
  EXPECT_EQ(record[4], 0x01);
  EXPECT_EQ(record[7], 0x04);
  const struct {
    std::size_t offset;
    std::int32_t value;
  } fields[] = {{4, options.DeleteAfterEncrypt},
                {8, options.DeleteAfterDecrypt},
                {12, options.Reserved12},
                {16, options.SelfDecryptDefault},
                {20, 1},
                {24, 1},
                {28, options.ConfirmOverwrite},
                {32, options.OutputToPrivateDisk},
                {1080, options.Reserved1080}};
  // Offsets 20 and 24 hold the two folder switches, both 1 in the sample; Reserved1080 = -7
  // compares as 0xFFFFFFF9.
  for (const auto& field : fields) {
    EXPECT_EQ(At32(record, field.offset), static_cast<std::uint32_t>(field.value))
        << "offset " << field.offset;
  }
  // Each folder field is 261 UTF-16 units, or 522 bytes: the encrypt folder spans 36 to 558 and
  // the decrypt folder spans 558 to 1080.
  EXPECT_EQ(TextAt(record.data() + 36, 261), u"D:\\\u6697\u53f7\\out");
  EXPECT_EQ(record[36], 'D');
  EXPECT_EQ(record[37], 0);
  EXPECT_EQ(record[36 + 2 * 3], 0x97);  // U+6697, low byte first
  EXPECT_EQ(record[36 + 2 * 3 + 1], 0x66);
  // The encrypt folder text is 9 units long, so from byte 36 + 18 onward the field holds its NUL
  // and zero padding.
  EXPECT_TRUE(AllZero(record, 36 + 2 * 9, 558)) << "after the encrypt folder's text";
  // The decrypt folder text is 16 units, 32 bytes, followed by zeros up to Reserved1080.
  EXPECT_EQ(TextAt(record.data() + 558, 261), u"E:\\Entschl\u00fcsselt");
  EXPECT_TRUE(AllZero(record, 558 + 2 * 16, 1080)) << "after the decrypt folder's text";
  // Reserved1080 fills bytes 1080 to 1084; every byte from there to the record's end at 1536 is
  // zero.
  EXPECT_TRUE(AllZero(record, 1084, 1536)) << "tail";

  EXPECT_EQ(DecodeOptions(record), options);
}

// A folder's text reaches the file only when its switch is exactly 1; the values 0, 2 and -1 leave
// the whole field zero, while the switch itself is stored unchanged (-1 as 0xFFFFFFFF).
TEST(OptionRecordTest, FolderIsStoredOnlyWhileItsSwitchIsExactlyOne) {
  for (const std::int32_t encrypt_switch : {0, 1, 2, -1}) {
    for (const std::int32_t decrypt_switch : {0, 1, 2}) {
      Options options = SampleOptions();
      options.UseEncryptOutputFolder = encrypt_switch;
      options.UseDecryptOutputFolder = decrypt_switch;
      const OptionRecord record = EncodeOptions(options);
      SCOPED_TRACE(::testing::Message() << encrypt_switch << "/" << decrypt_switch);
      EXPECT_EQ(AllZero(record, 36, 558), encrypt_switch != 1);
      EXPECT_EQ(AllZero(record, 558, 1080), decrypt_switch != 1);
      EXPECT_EQ(At32(record, 20), static_cast<std::uint32_t>(encrypt_switch));
      EXPECT_EQ(At32(record, 24), static_cast<std::uint32_t>(decrypt_switch));
    }
  }
}

// EncodeOptionsWithFolders keeps both folders whatever the switches, so it decodes back to the
// full options; EncodeOptions would lose a folder whose switch is not 1.
TEST(OptionRecordTest, ThePageKeepsEachFolderWhateverItsSwitch) {
  for (const std::int32_t encrypt_switch : {0, 1, 2}) {
    for (const std::int32_t decrypt_switch : {0, 1, -1}) {
      Options options = SampleOptions();
      options.UseEncryptOutputFolder = encrypt_switch;
      options.UseDecryptOutputFolder = decrypt_switch;
      SCOPED_TRACE(::testing::Message() << encrypt_switch << "/" << decrypt_switch);
      const OptionRecord page = EncodeOptionsWithFolders(options);
      EXPECT_EQ(DecodeOptions(page), options);
      // Apart from the folders, byte for byte the file's own encoding.
      OptionRecord file = EncodeOptions(options);
      // Copying the page's folder bytes into the file encoding and then comparing proves the two
      // encodings differ only within bytes 36 to 1080.
      std::copy(page.begin() + 36, page.begin() + 1080, file.begin() + 36);
      EXPECT_EQ(page, file);
    }
  }
}

TEST(OptionRecordTest, FolderTextsNeverRunPastTheirField) {
  // 261 units without a NUL, in the program's buffer and in a record.
  Options options;
  options.UseEncryptOutputFolder = 1;
  options.UseDecryptOutputFolder = 1;
  // Folders with no NUL anywhere: both encoders keep at most 260 units, so the field still ends in
  // a NUL.
  options.EncryptOutputFolder.fill(u'e');
  options.DecryptOutputFolder.fill(u'd');
  const OptionRecord encoded = EncodeOptions(options);
  EXPECT_EQ(TextAt(encoded.data() + 36, 261), std::u16string(260, u'e'));
  EXPECT_EQ(TextAt(encoded.data() + 558, 261), std::u16string(260, u'd'));
  options.UseEncryptOutputFolder = 0;
  options.UseDecryptOutputFolder = 0;
  const OptionRecord page = EncodeOptionsWithFolders(options);
  EXPECT_EQ(TextAt(page.data() + 36, 261), std::u16string(260, u'e'));
  EXPECT_EQ(TextAt(page.data() + 558, 261), std::u16string(260, u'd'));

  OptionRecord record{};
  // Even bytes get 'x' and odd bytes 0, which makes every unit of both fields 'x' and leaves no
  // NUL in either.
  for (std::size_t i = 36; i < 1080; ++i) record[i] = (i % 2 == 0) ? 'x' : 0;
  const Options decoded = DecodeOptions(record);
  // Decoding also stops at 260 units and terminates the program's buffer, which is what makes
  // reading it through data() valid.
  EXPECT_EQ(std::u16string(decoded.EncryptOutputFolder.data()), std::u16string(260, u'x'));
  EXPECT_EQ(std::u16string(decoded.DecryptOutputFolder.data()), std::u16string(260, u'x'));
}

TEST(OptionRecordTest, DefaultsAndTheMagicRule) {
  const Options defaults = DefaultOptions();
  // In the defaults every field is zero except ConfirmOverwrite and OutputToPrivateDisk, which are
  // 1.
  Options expected;
  expected.ConfirmOverwrite = 1;
  expected.OutputToPrivateDisk = 1;
  EXPECT_EQ(defaults, expected);

  OptionRecord record = DefaultOptionRecord();
  EXPECT_EQ(DecodeOptions(record), defaults);
  // The default record has no magic; writing the magic leaves every decoded field as it was.
  EXPECT_FALSE(HasOptionMagic(record));
  WriteOptionMagic(record);
  EXPECT_TRUE(HasOptionMagic(record));
  EXPECT_EQ(DecodeOptions(record), defaults);

  // A nonzero fourth byte, lower case, a short magic and a magic shifted by one byte must all
  // fail, so all four bytes are compared exactly.
  const std::array<std::array<std::uint8_t, 4>, 4> near_misses = {
      {{'V', 'Q', 'T', '1'}, {'v', 'q', 't', 0}, {'V', 'Q', 0, 0}, {0, 'V', 'Q', 'T'}}};
  for (const auto& magic : near_misses) {
    OptionRecord other{};
    std::copy(magic.begin(), magic.end(), other.begin());
    EXPECT_FALSE(HasOptionMagic(other)) << magic[0] << magic[1] << magic[2] << magic[3];
  }
}

TEST(SavedPasswordRecordTest, Layout) {
  SavedPasswordRecord record;
  // Filling with 0xEE first shows that the encoder writes every byte, zeroing whatever it does not
  // use.
  record.fill(0xEE);
  EncodeSavedPassword(1, u"p\u00e4ss", record);
  const SavedPasswordRecord expected = [] {
    SavedPasswordRecord r{};
    // The switch is a 32-bit field at offset 4 and the password starts as UTF-16LE at offset 8;
    // U+00E4 becomes the bytes E4 00.
    r[4] = 1;
    r[8] = 'p';
    r[10] = 0xE4;
    r[12] = 's';
    r[14] = 's';
    return r;
  }();
  EXPECT_EQ(record, expected);
  EXPECT_EQ(DecodeSaveSwitch(record), 1);

  // Anything but 1 is stored as 0.
  for (const std::int32_t save_switch : {0, 2, -1}) {
    EncodeSavedPassword(save_switch, u"x", record);
    EXPECT_EQ(DecodeSaveSwitch(record), 0) << save_switch;
  }
}

TEST(SavedPasswordRecordTest, DecodingIsBoundedByTheLimitAndTheBuffer) {
  // A record not written by this program: 100 characters before the NUL.
  SavedPasswordRecord record{};
  // The record holds 100 'a' units starting at offset 8 with no NUL before them.
  for (std::size_t i = 0; i < 100; ++i) record[8 + 2 * i] = 'a';

  std::array<char16_t, 80> out;
  struct Case {
    std::size_t buffer_units;
    std::size_t expected_length;
  };
  // The result is the lesser of a 64-unit limit and the buffer size minus one for the NUL: 65 and
  // 80 give 64, 10 gives 9, and 1 leaves room for only the NUL.
  for (const Case c : {Case{65, 64}, Case{80, 64}, Case{10, 9}, Case{1, 0}}) {
    out.fill(u'#');
    EXPECT_EQ(DecodeSavedPassword(record, std::span<char16_t>(out.data(), c.buffer_units)),
              c.expected_length);
    EXPECT_EQ(std::u16string(out.data()), std::u16string(c.expected_length, u'a'));
    for (std::size_t i = c.buffer_units; i < out.size(); ++i) {
      ASSERT_EQ(out[i], u'#') << "written past the buffer at " << i;
    }
  }
  out.fill(u'#');
  // An empty span gets nothing written, not even a NUL, and the result is 0.
  EXPECT_EQ(DecodeSavedPassword(record, std::span<char16_t>()), 0U);
  EXPECT_EQ(out[0], u'#');
}

// The files must be readable by every copy of the program, so the cipher is
// pinned down: AES-128-CBC, zero IV, key = the ten configured bytes and six
// zero bytes, over the whole record.
TEST(SettingsCipherTest, RecordsAreCbcUnderTheirFileKeys) {
  OptionRecord option_plain;
  // A byte pattern that differs from block to block, so that the CBC chaining affects every block
  // of the result.
  for (std::size_t i = 0; i < option_plain.size(); ++i) {
    option_plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  OptionRecord option_record = option_plain;
  // The record is enciphered in place, and the result must match the test's own block-by-block CBC
  // with the configured option key.
  ASSERT_TRUE(EncipherOptionRecord(option_record));
  EXPECT_EQ(option_record, CbcEncrypt(option_plain, OptionKey()));
  DecipherOptionRecord(option_record);
  EXPECT_EQ(option_record, option_plain);

  SavedPasswordRecord password_plain;
  for (std::size_t i = 0; i < password_plain.size(); ++i) {
    password_plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  SavedPasswordRecord password_record = password_plain;
  ASSERT_TRUE(EncipherSavedPasswordRecord(password_record));
  EXPECT_EQ(password_record, CbcEncrypt(password_plain, PasswordKey()));
  DecipherSavedPasswordRecord(password_record);
  EXPECT_EQ(password_record, password_plain);

  // The two files are enciphered under different keys.
  EXPECT_NE(OptionKey(), PasswordKey());
}

}  // namespace
}  // namespace tarnvault
