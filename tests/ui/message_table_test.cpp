/*
 * Tests the message table: text lookup by number in the main and stub views across three language
 * indexes, and the fallbacks for unknown numbers and languages. Whole-table checks ensure
 * translations keep their placeholders and surrogate pairs intact. Further tests cover
 * percent-placeholder formatting and the building of message-box content and Windows style flags.
 * Most cases are tables run in loops, with SCOPED_TRACE naming each failure and Show printing
 * UTF-16 mismatches readably. TableIn builds a fresh table for each case, so language state never
 * carries over.
 */
#include "ui/message_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnvault {
namespace {

// Readable failure output for UTF-16 strings.
std::string Show(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// Both sides are turned into std::u16string, so a view and a string compare by content. The actual
// expression is expanded twice, so it must have no side effects.
#define EXPECT_U16_EQ(expected, actual) \
  EXPECT_EQ(std::u16string(expected), std::u16string(actual)) << Show(actual)

constexpr int kEnglish = 0;
constexpr int kJapanese = 1;
constexpr int kThai = 2;
// Main ids run from 0 to 144; 145 is the first number past the end, and the last message is
// kMainCount - 1.
constexpr MessageId kMainCount = 145;
// The stub spans the same range but has no texts for 121 and 122, which Find reports as absent.
constexpr MessageId kStubCount = 145;  // without 121 and 122

// Makes a new table on each call, so SetLanguage in one case never affects another.
MessageTable TableIn(MessageTableKind kind, int language) {
  MessageTable table(kind);
  table.SetLanguage(language);
  return table;
}

// ---------------------------------------------------------------------------
// Lookups and fallbacks
// ---------------------------------------------------------------------------

struct LookupCase {
  MessageTableKind kind;
  int language;  // passed to SetLanguage as is
  MessageId id;
  std::u16string_view expected;
};

TEST(MessageTableTest, LooksUpTextsAndFallsBack) {
  constexpr auto kMain = MessageTableKind::kMain;
  constexpr auto kStub = MessageTableKind::kStub;
  // Thai falls back to the English text for 2, 3, 75, 118 and 119, and 120 to 122 read the same
  // Japanese in every language. The stub gives Unknown for its missing 121 and 122, just as for
  // any out-of-range or negative number up to the INT32 extremes.
  const LookupCase cases[] = {
      // Captions and the font face in all three languages.
      {kMain, kEnglish, 1, u"Message"},
      {kMain, kJapanese, 1, u"メッセージ"},
      {kMain, kThai, 1, u"ข้อความ"},
      {kMain, kEnglish, 2, u"Error"},
      {kMain, kJapanese, 2, u"エラー"},
      {kMain, kThai, 2, u"Error"},
      {kMain, kEnglish, 3, u"MS Sans Serif"},
      {kMain, kJapanese, 3, u"ＭＳ Ｐゴシック"},
      {kMain, kThai, 3, u"MS Sans Serif"},
      // The container core's messages, placeholders untouched.
      {kMain, kEnglish, 49, u"Can not create a file named '%s'."},
      {kStub, kJapanese, 53, u"入力したパスワードが誤っています。"},
      {kStub, kEnglish, 55,
       u"The folder already contains a file named %s.\nWould you like to replace the existing "
       u"file?"},
      {kMain, kJapanese, 55,
       u"このフォルダには、すでに '%s' ファイルが存在します。\nファイルを上書きしますか？"},
      {kMain, kJapanese, 68, u"パスワードを入力して下さい。"},
      {kMain, kEnglish, 111,
       u"%s is application to encrypts/decrypts a file.\nIn case that encrypts/decrypts a file, "
       u"drag&&drop it to Tarnvault window directly."},
      // Thai texts that repeat others or stay English.
      {kMain, kThai, 4, u"ตั้งค่า"},
      {kMain, kThai, 20, u"ตั้งค่า"},
      {kMain, kThai, 19, u"ยกเลิก"},
      {kMain, kThai, 28, u"ยกเลิก"},
      {kMain, kThai, 22, u"รหัสผ่าน"},
      {kMain, kThai, 46, u"พิมพ์รหัสผ่าน"},
      {kMain, kThai, 53, u"รหัสผ่านไม่ถูกต้อง"},
      {kMain, kThai, 103, u"ติดตั้ง"},
      {kMain, kThai, 75, u"No."},
      {kMain, kThai, 118, u"Save Password"},
      {kMain, kThai, 119, u"Save password for encryptiong and decryption."},
      // The Japanese-only messages at the end.
      {kMain, kEnglish, 120, u"パスワードは半角英数字・記号で入力してください。"},
      {kStub, kThai, 120, u"パスワードは半角英数字・記号で入力してください。"},
      {kMain, kEnglish, 121, u"終了しますか？"},
      {kMain, kThai, 122, u"設定を適用しました。"},
      // The refusal of an over-long path.
      {kMain, kJapanese, 131,
       u"指定されたファイル/"
       u"フォルダのパスが長すぎます。\n260文字を超えるパスは暗号化・復号化できません。"},
      // Numbers outside each view.
      {kStub, kThai, 132,
       u"ไม่สามารถเข้ารหัส '%s' ได้ เนื่องจากเป็นลิงก์ไปยังโฟลเดอร์ และจะไม่ติดตามลิงก์ไปยังโฟลเดอร์"},
      {kMain, kJapanese, 145, u"Unknown"},
      // The refusals of what is not read, in the stub's view as well.
      {kStub, kEnglish, 133,
       u"'%s' can not be encrypted: it is not a file or a folder but a device, a pipe or a "
       u"socket."},
      {kMain, kJapanese, 135,
       u"'%s'"
       u"は読み込み中に変更されたため、暗号化しませんでした。\n書き込みが終わってから、もう一度実行"
       u"してください。"},
      {kStub, kEnglish, 137,
       u"The list of files and folders is too large for one encrypted file.\nThere are too many "
       u"of them, or their names are too long."},
      {kStub, kEnglish, 123,
       u"The folder '%s' is a link to another place.\nNothing was extracted into it."},
      {kStub, kJapanese, 121, u"Unknown"},
      {kStub, kEnglish, 122, u"Unknown"},
      {kMain, kEnglish, -1, u"Unknown"},
      {kMain, kThai, INT32_MIN, u"Unknown"},
      {kStub, kThai, INT32_MAX, u"Unknown"},
      // Language indexes outside 0 to 2 select English.
      {kMain, 3, 1, u"Message"},
      {kMain, -1, 22, u"Password"},
      {kStub, INT_MAX, 53, u"The password you typed is incorrect."},
  };
  // The trace shows id, language and view, since many cases share the same expected text.
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "id " << c.id << " language " << c.language << " stub " << (c.kind == kStub));
    const MessageTable table = TableIn(c.kind, c.language);
    EXPECT_U16_EQ(c.expected, table.GetText(c.id));
  }
}

// A default table is English. An out-of-range index such as 7 switches back to English rather than
// keeping the last language.
TEST(MessageTableTest, StartsInEnglishAndSwitchesBack) {
  MessageTable table;
  EXPECT_EQ(table.language(), UiLanguage::kEnglish);
  table.SetLanguage(kThai);
  EXPECT_EQ(table.language(), UiLanguage::kThai);
  table.SetLanguage(kJapanese);
  EXPECT_U16_EQ(u"パスワード", table.GetText(22));
  table.SetLanguage(7);
  EXPECT_EQ(table.language(), UiLanguage::kEnglish);
  EXPECT_U16_EQ(u"Password", table.GetText(22));
}

// Find returns an empty optional for a number without text, where GetText would give Unknown. That
// tells the stub's two gaps apart from their neighbours 120 and 123.
TEST(MessageTableTest, FindTellsMissingNumbersApart) {
  const MessageTable stub(MessageTableKind::kStub);
  EXPECT_EQ(stub.size(), kStubCount);
  EXPECT_FALSE(stub.Find(121).has_value());
  EXPECT_FALSE(stub.Find(122).has_value());
  ASSERT_TRUE(stub.Find(120).has_value());
  ASSERT_TRUE(stub.Find(123).has_value());
  const MessageTable main_table(MessageTableKind::kMain);
  EXPECT_EQ(main_table.size(), kMainCount);
  EXPECT_FALSE(main_table.Find(kMainCount).has_value());
  ASSERT_TRUE(main_table.Find(121).has_value());
}

// ---------------------------------------------------------------------------
// Whole-table properties
// ---------------------------------------------------------------------------

// The placeholders of a text in order ("%%" is not one).
std::u16string Placeholders(std::u16string_view text) {
  // Scans for a percent sign followed by s, d or c, and skips the unit after every percent, so %%
  // is consumed whole. For %%%s, the first pair is skipped and then %s yields s. A percent sign in
  // the last position is never examined.
  std::u16string letters;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    const char16_t next = text[i + 1];
    if (next == u's' || next == u'd' || next == u'c') letters.push_back(next);
    ++i;
  }
  return letters;
}

// A low surrogate reached directly is unpaired. A high one must be followed by a low one, and the
// two are stepped over together.
bool SurrogatesPaired(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
    if (low) return false;
    if (high) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// Every main id in every language must have non-empty text that is not the Unknown fallback and
// has no broken surrogate pair.
TEST(MessageTableTest, EveryMessageHasValidTextInEveryLanguage) {
  const MessageTable english = TableIn(MessageTableKind::kMain, kEnglish);
  for (int language : {kEnglish, kJapanese, kThai}) {
    const MessageTable table = TableIn(MessageTableKind::kMain, language);
    for (MessageId id = 0; id < kMainCount; ++id) {
      SCOPED_TRACE(testing::Message() << "id " << id << " language " << language);
      const std::u16string_view text = table.GetText(id);
      EXPECT_FALSE(text.empty());
      EXPECT_NE(text, u"Unknown");
      EXPECT_TRUE(SurrogatesPaired(text)) << Show(text);
      // Callers pass one argument list whatever the language, so a translation
      // must take the arguments in the English order. Only the Japanese 68
      // leaves its number out, which merely ignores the argument.
      const std::u16string expected = Placeholders(english.GetText(id));
      // The Japanese 68 is compared against an empty sequence rather than skipped, so a
      // placeholder added to it later would still be caught.
      if (language == kJapanese && id == 68) {
        EXPECT_EQ(Placeholders(text), u"");
      } else {
        EXPECT_EQ(Placeholders(text), expected) << Show(text);
      }
    }
  }
}

TEST(MessageTableTest, TranslationsAreNotLeftInEnglish) {
  // Texts that are the same in every language: the Japanese-only 120 to 122,
  // and in Thai the ones kept in English.
  const std::set<MessageId> same_everywhere = {120, 121, 122};
  const std::set<MessageId> thai_in_english = {2, 3, 75, 118, 119};
  const MessageTable english = TableIn(MessageTableKind::kMain, kEnglish);
  const MessageTable japanese = TableIn(MessageTableKind::kMain, kJapanese);
  const MessageTable thai = TableIn(MessageTableKind::kMain, kThai);
  // Both directions are checked: a listed id must equal English and any other must differ. A
  // translation left in English fails, and so does a listed text that gets translated.
  for (MessageId id = 0; id < kMainCount; ++id) {
    SCOPED_TRACE(testing::Message() << "id " << id);
    const bool shared = same_everywhere.count(id) != 0;
    EXPECT_EQ(japanese.GetText(id) == english.GetText(id), shared);
    EXPECT_EQ(thai.GetText(id) == english.GetText(id), shared || thai_in_english.count(id) != 0);
  }
}

TEST(MessageTableTest, StubViewMatchesMainTextsButTheMainWindowsOwn) {
  for (int language : {kEnglish, kJapanese, kThai}) {
    const MessageTable main_table = TableIn(MessageTableKind::kMain, language);
    const MessageTable stub = TableIn(MessageTableKind::kStub, language);
    // For every id below kStubCount except the two the stub lacks, the stub's texts must match the
    // main table in all three languages.
    for (MessageId id = 0; id < kStubCount; ++id) {
      if (id == 121 || id == 122) continue;
      EXPECT_EQ(stub.GetText(id), main_table.GetText(id)) << "id " << id;
    }
  }
}

// ---------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------

struct FormatCase {
  // One formatting case: the format, its arguments in order and the expected result.
  std::u16string_view format;
  std::vector<FormatArg> args;
  std::u16string_view expected;
};

// The names come from the table's own lines; a name moved to a neighbouring
// line, or a number shifted under it, shows here.
TEST(MessageTableTest, NamesGiveTheMessagesTheyName) {
  // English only, since the names are checked by their English texts; 121 and 122 read Japanese
  // even here.
  const MessageTable table = TableIn(MessageTableKind::kMain, kEnglish);
  struct Case {
    MessageId id;
    MessageId number;
    std::u16string_view english;
  };
  const Case cases[] = {
      {message_id::kVersionCaption, 0, u"Version"},
      {message_id::kCaptionMessage, 1, u"Message"},
      {message_id::kCaptionError, 2, u"Error"},
      {message_id::kCancel, 19, u"Cancel"},
      {message_id::kPasswordMismatch, 41,
       u"The passwords you typed do not match. Type the new password in both text boxes."},
      {message_id::kTypePassword, 46, u"Please type a password."},
      {message_id::kTypePasswordNumbered, 68, u"Please type Password%d"},
      {message_id::kConfirmQuit, 121, u"終了しますか？"},
      {message_id::kSettingsApplied, 122, u"設定を適用しました。"},
      {message_id::kTooManyRecords, 137,
       u"The list of files and folders is too large for one encrypted file.\nThere are too many "
       u"of them, or their names are too long."},
      {message_id::kPickFileToEncrypt, 138, u"Encrypt a file\u2026"},
      {message_id::kPickFolderToEncrypt, 139, u"Encrypt a folder\u2026"},
      {message_id::kPickContainerToDecrypt, 140, u"Decrypt a container\u2026"},
      {message_id::kBrowse, 141, u"Browse\u2026"},
      {message_id::kKeyPicture, 143, u"Key, turning as you type"},
      {message_id::kFirstUsePicture, kMainCount - 1,
       u"A file dropped on the Tarnvault window becomes an encrypted file (.vqt); an encrypted "
       u"file dropped on it becomes the file again."},
  };
  for (const Case& c : cases) {
    // Each name must equal its literal number, so a renumbered table line fails before any text is
    // compared.
    EXPECT_EQ(c.id, c.number);
    EXPECT_U16_EQ(c.english, table.GetText(c.id));
  }
}

// Placeholders take arguments from left to right. An argument's text is inserted once and never
// scanned again, so %s inside a file name stays literal; for example, %s%s with %s and x gives
// %sx.
TEST(FormatMessageTextTest, FillsPlaceholdersSafely) {
  // INT64_MIN and the largest uint32 print in full, so FormatArg holds both without wrapping. A %c
  // given 65 prints 65, because the argument's kind, not the placeholder letter, decides how it is
  // shown.
  const FormatCase cases[] = {
      // A file name with percent signs is inserted as it is, never rescanned.
      {u"Can not create a file named '%s'.",
       {u"100%s %d %%.txt"},
       u"Can not create a file named '100%s %d %%.txt'."},
      {u"%s%s", {u"%s", u"x"}, u"%sx"},
      {u"Private Disk(%c:)", {u'E'}, u"Private Disk(E:)"},
      {u"Password%d", {3}, u"Password3"},
      {u"%d|%d", {INT64_MIN, std::uint32_t{4294967295u}}, u"-9223372036854775808|4294967295"},
      {u"%s Icon(*%s)", {u"Tarnvault", u".vqt"}, u"Tarnvault Icon(*.vqt)"},
      // Too few arguments: the rest stay as written; too many are ignored.
      {u"%s Icon(*%s)", {u"Tarnvault"}, u"Tarnvault Icon(*%s)"},
      {u"[Password%d] or [Password%d]", {}, u"[Password%d] or [Password%d]"},
      {u"パスワードを入力して下さい。", {7}, u"パスワードを入力して下さい。"},
      // A placeholder shows its argument by the argument's kind.
      {u"%d and %c", {u"text", 65}, u"text and 65"},
      // Percent signs that are not placeholders.
      {u"100%% done", {u"unused"}, u"100% done"},
      {u"%%s", {u"unused"}, u"%s"},
      {u"50% off, %x, %", {}, u"50% off, %x, %"},
      {u"%%%s", {u"a"}, u"%a"},
      // Ampersands are left for the label to interpret.
      {u"drag&&drop it to %s", {u"Tarnvault"}, u"drag&&drop it to Tarnvault"},
      {u"", {u"a"}, u""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(Show(c.format));
    EXPECT_U16_EQ(c.expected, FormatMessageText(c.format, c.args));
  }
}

// Message 111 starts with %s and contains drag&&drop. Formatting fills in the name but must leave
// the doubled ampersand for the label to interpret. rfind from position 0 tests for a prefix.
TEST(FormatMessageTextTest, KeepsAmpersandsOfMessage111) {
  const MessageTable table;
  const std::u16string text = FormatMessageText(table.GetText(111), {u"Tarnvault"});
  EXPECT_NE(text.find(u"drag&&drop it to Tarnvault window"), std::u16string::npos) << Show(text);
  EXPECT_EQ(text.rfind(u"Tarnvault is application", 0), 0u) << Show(text);
}

// A narrow character would otherwise turn into its code as a number.
static_assert(!std::is_constructible_v<FormatArg, char>);
// Wide characters are refused just like narrow ones; only char16_t is taken as a character.
static_assert(!std::is_constructible_v<FormatArg, wchar_t>);
// bool is refused as well, so a flag cannot be passed in as a formatting argument.
static_assert(!std::is_constructible_v<FormatArg, bool>);
// These two must stay accepted: char16_t fills %c, and uint32_t reaches %d, as the formatting
// cases do with 4294967295.
static_assert(std::is_constructible_v<FormatArg, char16_t>);
static_assert(std::is_constructible_v<FormatArg, std::uint32_t>);

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

struct FlagsCase {
  MessageBoxStyle style;
  std::uint32_t flags;
};

// The cases show how the flags are built. The default style gives 0x52000: no icon, OK, and all
// three modes on. Icons add 0x10 for error, 0x30 for warning, 0x40 for information and 0x20 for
// question, and Yes/No adds 0x4. With the three booleans false only the icon bits remain, and the
// first boolean alone gives 0x2000, the Windows task-modal flag.
TEST(MessageBoxTest, EncodesStylesAsTheWindowsFlags) {
  const FlagsCase cases[] = {
      {kErrorBoxStyle, 0x52010},
      {kWarningBoxStyle, 0x52030},
      {kInformationBoxStyle, 0x52040},
      {kQuestionBoxStyle, 0x52024},
      {MessageBoxStyle{}, 0x52000},
      {MessageBoxStyle{MessageBoxIcon::kNone, MessageBoxButtons::kYesNo}, 0x52004},
      {MessageBoxStyle{MessageBoxIcon::kError, MessageBoxButtons::kOk, false, false, false}, 0x10},
      {MessageBoxStyle{MessageBoxIcon::kNone, MessageBoxButtons::kOk, true, false, false}, 0x2000},
  };
  for (const FlagsCase& c : cases) {
    EXPECT_EQ(MessageBoxFlags(c.style), c.flags);
  }
}

// Only an error icon picks the Error caption; warning, information and question all take Message.
TEST(MessageBoxTest, CaptionFollowsTheIcon) {
  EXPECT_EQ(DefaultCaptionFor(kErrorBoxStyle), message_id::kCaptionError);
  EXPECT_EQ(DefaultCaptionFor(kWarningBoxStyle), message_id::kCaptionMessage);
  EXPECT_EQ(DefaultCaptionFor(kInformationBoxStyle), message_id::kCaptionMessage);
  EXPECT_EQ(DefaultCaptionFor(kQuestionBoxStyle), message_id::kCaptionMessage);
}

// The stub view serves here as well, since 53 exists in both views.
TEST(MessageBoxTest, ComposesTextCaptionAndStyle) {
  const MessageTable japanese = TableIn(MessageTableKind::kStub, kJapanese);

  // This overload takes its caption from DefaultCaptionFor the style's icon.
  const MessageBoxContent wrong = japanese.ComposeMessageBox(53, kErrorBoxStyle);
  EXPECT_U16_EQ(u"入力したパスワードが誤っています。", wrong.text);
  ASSERT_TRUE(wrong.caption.has_value());
  EXPECT_U16_EQ(u"エラー", *wrong.caption);
  EXPECT_EQ(wrong.style, kErrorBoxStyle);

  const MessageTable english = TableIn(MessageTableKind::kMain, kEnglish);
  // The percent signs in the file name stay literal in the composed text.
  const MessageBoxContent replace =
      english.ComposeMessageBox(55, kQuestionBoxStyle, {u"50%s off %d.txt"});
  EXPECT_U16_EQ(
      u"The folder already contains a file named 50%s off %d.txt.\nWould you like to replace "
      u"the existing file?",
      replace.text);
  ASSERT_TRUE(replace.caption.has_value());
  EXPECT_U16_EQ(u"Message", *replace.caption);
  // 0x52024 is question 0x20 plus Yes/No 0x4 plus the three modes.
  EXPECT_EQ(MessageBoxFlags(replace.style), 0x52024u);

  // An explicit caption number wins over the one the icon suggests.
  const MessageBoxContent create =
      english.ComposeMessageBox(49, message_id::kCaptionMessage, kErrorBoxStyle, {u"a.txt"});
  EXPECT_U16_EQ(u"Can not create a file named 'a.txt'.", create.text);
  // value_or makes a missing caption fail as the text none instead of throwing.
  EXPECT_U16_EQ(u"Message", create.caption.value_or(u"none"));
}

TEST(MessageBoxTest, MissingNumbersGiveEmptyTextOrDefaultCaption) {
  const MessageTable stub = TableIn(MessageTableKind::kStub, kJapanese);
  // Unlike GetText, composing with a number the view lacks gives empty text, not Unknown, while
  // the caption still comes from the icon.
  const MessageBoxContent quit = stub.ComposeMessageBox(121, kQuestionBoxStyle);
  EXPECT_TRUE(quit.text.empty());
  EXPECT_U16_EQ(u"メッセージ", quit.caption.value_or(u"none"));

  // An unknown caption number yields no caption at all, leaving the choice to the box; the text is
  // not affected.
  const MessageBoxContent no_caption = stub.ComposeMessageBox(53, 500, kErrorBoxStyle);
  EXPECT_U16_EQ(u"入力したパスワードが誤っています。", no_caption.text);
  EXPECT_FALSE(no_caption.caption.has_value());

  const MessageTable main_table = TableIn(MessageTableKind::kMain, kJapanese);
  // The main view does have 121, so the same call yields its text there.
  EXPECT_U16_EQ(u"終了しますか？", main_table.ComposeMessageBox(121, kQuestionBoxStyle).text);
}

}  // namespace
}  // namespace tarnvault
