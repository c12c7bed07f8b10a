/*
 * Checks how application and system status codes become message box content (text, caption and
 * style flags) without showing any window. The expected bodies are built either as whole literals
 * or by the helper Body from the same parts, so a change to the layout fails these tests in one
 * place. MapApplicationCode decides the status row and detail number, StatusLanguageFor picks
 * English or Japanese, and the Compose functions join these into one body. On a mismatch, Show
 * prints the actual text in ASCII so it can be read and compared.
 */
#include "status/status_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvault {
namespace {

std::string Show(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c == u'\n') {
      out += "\\n";
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// `actual` is evaluated twice, once to compare and once for Show, so pass it only expressions
// without side effects.
#define EXPECT_U16_EQ(expected, actual) \
  EXPECT_EQ(std::u16string(expected), std::u16string(actual)) << Show(actual)

constexpr auto kEnglish = StatusLanguage::kEnglish;
constexpr auto kJapanese = StatusLanguage::kJapanese;
// Every composed body starts with these 60 spaces, as the full literal below shows.
const std::u16string kBlanks(60, u' ');

// The whole body written out, to pin the layout independently of the code.
TEST(StatusTextTest, MemoryFailureShowsTheFullLayout) {
  const MessageBoxContent english =
      ComposeStatusMessage(ToCode(AppStatus::kObjectCreationFailed), std::nullopt, kEnglish);
  EXPECT_U16_EQ(kBlanks +
                    u"\nContents:\n\nFailed to allocate a memory.\n\n\n"
                    u"Status : ZQM_MEMORY_ERR (12)\n\n\n"
                    u"details:\n\nThe memory capacity of the computer is insufficient.\n\n\n",
                english.text);
  EXPECT_U16_EQ(u"Message", english.caption.value_or(u"none"));
  // Every mapped code expects 0x52000; only codes outside the map expect 0x52004, the Yes/No box
  // in the cases below.
  EXPECT_EQ(MessageBoxFlags(english.style), 0x52000u);

  const MessageBoxContent japanese =
      ComposeStatusMessage(ToCode(AppStatus::kObjectCreationFailed), std::nullopt, kJapanese);
  EXPECT_U16_EQ(kBlanks +
                    u"\n内容:\n\nメモリを割り当てることに失敗しました。\n\n\n"
                    u"ステータス : ZQM_MEMORY_ERR (12)\n\n\n"
                    u"詳細:\n\nメモリが不足しています。\n\n\n",
                japanese.text);
  EXPECT_U16_EQ(u"メッセージ", japanese.caption.value_or(u"none"));
}

// The body assembled from its parts, for the cases below.
std::u16string Body(StatusLanguage language, std::u16string_view status_text,
                    std::u16string_view status_line, std::u16string_view detail) {
  // Three newlines follow the status text. Only two follow the status line, because each
  // status_line in the cases already ends in "\n". For example, "Status : Res_OK (0)\n" plus
  // "\n\n" gives the three newlines of the literal above.
  const bool ja = language == kJapanese;
  std::u16string body = kBlanks + u"\n" + (ja ? u"内容:" : u"Contents:") + u"\n\n";
  body += status_text;
  body += u"\n\n\n";
  body += status_line;
  body += u"\n\n";
  body += ja ? u"詳細:" : u"details:";
  body += u"\n\n";
  body += detail;
  body += u"\n\n\n";
  return body;
}

// status_line carries its own trailing newline, and flags is compared against
// MessageBoxFlags(style).
struct CodeCase {
  std::int32_t code;
  StatusLanguage language;
  std::u16string_view status_text;
  std::u16string_view status_line;
  std::u16string_view detail;
  std::uint32_t flags;
};

TEST(StatusTextTest, ComposesEachApplicationCode) {
  const CodeCase cases[] = {
      {0, kEnglish, u"normal", u"Status : Res_OK (0)\n", u"", 0x52000},
      {0, kJapanese, u"ノーマルステータス", u"ステータス : Res_OK (0)\n", u"", 0x52000},
      // No detail: the label stays, the section is empty.
      {-1004, kEnglish, u"Failed open a file.", u"Status : OPENFILE_ERR (3)\n", u"", 0x52000},
      {-1004, kJapanese, u"ファイルのオープンに失敗しました。", u"ステータス : OPENFILE_ERR (3)\n",
       u"", 0x52000},
      {-1, kEnglish, u"The parameter is incorrect.", u"Status : ZQM_PARAM_ERR (11)\n", u"",
       0x52000},
      {-1011, kJapanese, u"バージョンが誤っています。", u"ステータス : VERSION_INCORRECT (10)\n",
       u"", 0x52000},
      // Reading and writing the registry each name their own operation.
      {-1008, kEnglish, u"Failed to read a data from the registory.", u"Status : READREG_ERR (7)\n",
       u"", 0x52000},
      {-1008, kJapanese, u"レジストリのデータ読み込みに失敗しました。",
       u"ステータス : READREG_ERR (7)\n", u"", 0x52000},
      {-1009, kJapanese, u"レジストリのデータ書き込みに失敗しました。",
       u"ステータス : WRITEREG_ERR (8)\n", u"", 0x52000},
      // Codes outside the map: status 9999, no name, Yes and No.
      {-3, kEnglish, u"Unkonw Error Code", u"Status :  (9999)\n", u"", 0x52004},
      {9999, kJapanese, u"Unkonw Error Code", u"ステータス :  (9999)\n", u"", 0x52004},
      {-1002, kEnglish, u"Unkonw Error Code", u"Status :  (9999)\n", u"", 0x52004},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code " << c.code << " japanese " << (c.language == kJapanese));
    const MessageBoxContent box = ComposeStatusMessage(c.code, std::nullopt, c.language);
    EXPECT_U16_EQ(Body(c.language, c.status_text, c.status_line, c.detail), box.text);
    EXPECT_EQ(MessageBoxFlags(box.style), c.flags);
  }
}

TEST(StatusTextTest, MapsEveryApplicationCode) {
  struct MapCase {
    std::int32_t code;
    std::int32_t status;
    std::int32_t detail;
  };
  // A detail of -1 stands for every code except -2, which alone expects detail 38. Codes outside
  // the map, down to INT32_MIN, all fall to status 9999.
  const MapCase cases[] = {
      {0, 0, -1},     {-1003, 2, -1}, {-1004, 3, -1}, {-1005, 4, -1},    {-1006, 5, -1},
      {-1007, 6, -1}, {-1008, 7, -1}, {-1009, 8, -1}, {-1010, 9, -1},    {-1011, 10, -1},
      {-1, 11, -1},   {-2, 12, 38},   {1, 9999, -1},  {-9999, 9999, -1}, {INT32_MIN, 9999, -1},
  };
  for (const MapCase& c : cases) {
    const StatusMapping mapping = MapApplicationCode(c.code);
    EXPECT_EQ(mapping.status, c.status) << "code " << c.code;
    EXPECT_EQ(mapping.detail, c.detail) << "code " << c.code;
  }
}

TEST(StatusTextTest, LanguageComesFromThePrimaryLanguageOfTheSystem) {
  struct LangCase {
    std::uint16_t lang_id;
    StatusLanguage expected;
  };
  // Only the primary language (the low byte) decides. 0x0411, 0x0811, 0x0C11 and the bare 0x0011
  // all give Japanese, while the neutral 0x0000 falls back to English.
  const LangCase cases[] = {
      {0x0411, kJapanese}, {0x0011, kJapanese}, {0x0811, kJapanese}, {0x0409, kEnglish},
      {0x041E, kEnglish},  {0x0412, kEnglish},  {0x0000, kEnglish},  {0x0C11, kJapanese},
  };
  for (const LangCase& c : cases) {
    EXPECT_EQ(StatusLanguageFor(c.lang_id), c.expected) << std::hex << c.lang_id;
  }
}

TEST(StatusTextTest, KeepsAGivenCaption) {
  const auto code = ToCode(AppStatus::kOpenFileFailed);
  EXPECT_U16_EQ(u"Backup", ComposeStatusMessage(code, u"Backup", kJapanese).caption.value());
  // An empty caption is a caption; only a missing one is replaced.
  EXPECT_U16_EQ(u"", ComposeStatusMessage(code, u"", kEnglish).caption.value());
}

TEST(StatusTextTest, SystemErrorShowsTheSystemText) {
  // The trailing "\r\n" must reach the body unchanged, since Body inserts system_text as it is.
  const std::u16string system_text = u"Access is denied.\r\n";
  const SystemErrorReport error{5, system_text};
  for (StatusLanguage language : {kEnglish, kJapanese}) {
    const MessageBoxContent box =
        ComposeStatusMessage(ToCode(AppStatus::kLastSystemError), std::nullopt, language, error);
    // The status line shows "Win32API Error Code (n)" instead of a row name, and the same phrase
    // fills the detail section.
    const std::u16string line = language == kJapanese ? u"ステータス : Win32API Error Code (5)\n"
                                                      : u"Status : Win32API Error Code (5)\n";
    EXPECT_U16_EQ(Body(language, system_text, line, u"Win32API Error Code"), box.text);
    EXPECT_EQ(MessageBoxFlags(box.style), 0x52000u);
    EXPECT_U16_EQ(language == kJapanese ? u"メッセージ" : u"Message", box.caption.value());
  }
  // Inserts the system left in its text are shown as they are.
  const std::u16string with_insert = u"The file %1 is in use.";
  // Called with the report directly: the "%1" insert must survive unexpanded, and the given
  // caption replaces the default.
  const MessageBoxContent box = ComposeSystemErrorBox({32, with_insert}, u"Caption", kEnglish);
  EXPECT_NE(box.text.find(with_insert), std::u16string::npos) << Show(box.text);
  EXPECT_U16_EQ(u"Caption", box.caption.value());
}

TEST(StatusTextTest, FormatsTheDetailSafely) {
  // The first argument is a status number, not an application code: 3 gives OPENFILE_ERR, which
  // -1004 reaches only through the map. Arguments are not scanned again. "50%s" stays literal, and
  // the third %s, which has no argument left, also stays as written.
  const MessageBoxContent box =
      ComposeStatusBox(3, std::nullopt, kEnglish, u"File %s, chunk %d, %s", {u"50%s off.txt", 7});
  EXPECT_U16_EQ(Body(kEnglish, u"Failed open a file.", u"Status : OPENFILE_ERR (3)\n",
                     u"File 50%s off.txt, chunk 7, %s"),
                box.text);
}

TEST(StatusTextTest, CutsLongDetailsWithoutSplittingAPair) {
  // 600 units must be cut to 511: a run of 511 x's followed by the closing "\n\n\n" is found, and
  // no run of 512 exists.
  const std::u16string long_detail(600, u'x');
  const MessageBoxContent plain = ComposeStatusBox(2, std::nullopt, kEnglish, u"%s", {long_detail});
  EXPECT_NE(plain.text.find(std::u16string(511, u'x') + u"\n\n\n"), std::u16string::npos);
  EXPECT_EQ(plain.text.find(std::u16string(512, u'x')), std::u16string::npos);

  // A pair at units 510 and 511 would be cut in half at 511: it goes whole.
  const std::u16string paired = std::u16string(510, u'y') + u"\U0001F600" + u"tail";
  // Units 0 to 509 are 'y' and the pair sits at 510 and 511. Keeping 511 units would leave only
  // its first half, so both halves are dropped, leaving 510 units.
  const MessageBoxContent cut = ComposeStatusBox(2, std::nullopt, kEnglish, paired);
  EXPECT_NE(cut.text.find(std::u16string(510, u'y') + u"\n\n\n"), std::u16string::npos);
  // 0xD83D is the first unit of the pair; finding it anywhere would mean a lone half was kept.
  EXPECT_EQ(cut.text.find(u'\xD83D'), std::u16string::npos);
}

TEST(StatusTextTest, StatusTableIsOrderedAndComplete) {
  // Starting at -1 allows a row 0, and each later number must be strictly greater. FindStatusRow
  // must return a pointer into this same table, not a copy.
  std::int32_t previous = -1;
  for (const StatusRow& row : StatusRows()) {
    EXPECT_GT(row.number, previous);
    previous = row.number;
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.english.empty());
    EXPECT_FALSE(row.japanese.empty());
    EXPECT_EQ(row.buttons, MessageBoxButtons::kOk);
    EXPECT_EQ(row.english.find(u'%'), std::u16string_view::npos);
    EXPECT_EQ(row.japanese.find(u'%'), std::u16string_view::npos);
    EXPECT_EQ(FindStatusRow(row.number), &row);
  }
  // Number 9999 is the status used for unmapped codes, so it must have no row of its own, and 1 is
  // one of the gaps.
  EXPECT_EQ(FindStatusRow(1), nullptr);
  EXPECT_EQ(FindStatusRow(9999), nullptr);
}

}  // namespace
}  // namespace tarnvault
