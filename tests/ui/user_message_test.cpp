/*
 * Checks that ComposeUserMessage builds a message box's text, caption and style from a UserMessage
 * and a MessageTable set to one language, and that UserMessageStyle maps each icon and button set
 * to a box style. Arguments go into the text literally, so percent signs and doubled percent signs
 * arrive unchanged. Message numbers the table lacks give empty text and no caption.
 */
#include "ui/user_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvault {
namespace {

// A new table per case, so no case sees the language another one set.
MessageTable TableIn(int language) {
  MessageTable table;
  table.SetLanguage(language);
  return table;
}

// The container's own messages, as it raises them, must come out as the
// table's boxes with the arguments inserted literally.
struct ContainerMessageCase {
  const char* what;
  int language;
  UserMessage message;
  std::u16string text;
  std::optional<std::u16string> caption;
  // The whole word MessageBoxFlags returns for the composed style, so a change to any bit of it
  // fails the case.
  std::uint32_t flags;
};

TEST(UserMessageTest, ComposesTheContainerMessages) {
  // The icon and the caption are chosen separately: the fourth case shows an error icon under the
  // plain caption. The last, with message 500 and caption -1, yields empty text and no caption and
  // drops its argument.
  const ContainerMessageCase cases[] = {
      {"replace question, name with percent signs",
       0,
       {message_id::kReplaceExistingFile,
        MessageIcon::kQuestion,
        MessageButtons::kYesNo,
        message_id::kCaptionMessage,
        {u"100% %s %d.txt"}},
       u"The folder already contains a file named 100% %s %d.txt.\n"
       u"Would you like to replace the existing file?",
       u"Message",
       0x52024},
      {"replace question in Japanese",
       1,
       {message_id::kReplaceExistingFile,
        MessageIcon::kQuestion,
        MessageButtons::kYesNo,
        message_id::kCaptionMessage,
        {u"報告.txt"}},
       u"このフォルダには、すでに '報告.txt' ファイルが存在します。\nファイルを上書きしますか？",
       u"メッセージ",
       0x52024},
      {"wrong password",
       0,
       {message_id::kWrongPassword,
        MessageIcon::kError,
        MessageButtons::kOk,
        message_id::kCaptionError,
        {}},
       u"The password you typed is incorrect.",
       u"Error",
       0x52010},
      {"cannot create, error icon under the plain caption",
       1,
       {message_id::kCannotCreateNamedFile,
        MessageIcon::kError,
        MessageButtons::kOk,
        message_id::kCaptionMessage,
        {u"a%%b.txt"}},
       u"'a%%b.txt' ファイルを作成することができません。",
       u"メッセージ",
       0x52010},
      {"unknown numbers: empty text, default caption",
       0,
       {500, MessageIcon::kWarning, MessageButtons::kOk, -1, {u"ignored"}},
       u"",
       std::nullopt,
       0x52030},
  };
  for (const ContainerMessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MessageBoxContent content = ComposeUserMessage(TableIn(c.language), c.message);
    EXPECT_EQ(content.text, c.text);
    EXPECT_EQ(content.caption, c.caption);
    EXPECT_EQ(MessageBoxFlags(content.style), c.flags);
  }
}

TEST(UserMessageTest, MapsEveryIconAndButtonSet) {
  struct Case {
    MessageIcon icon;
    MessageButtons buttons;
    MessageBoxStyle style;
  };
  const Case cases[] = {
      {MessageIcon::kNone, MessageButtons::kOk, MessageBoxStyle{}},
      {MessageIcon::kInformation, MessageButtons::kOk, kInformationBoxStyle},
      {MessageIcon::kWarning, MessageButtons::kOk, kWarningBoxStyle},
      {MessageIcon::kError, MessageButtons::kOk, kErrorBoxStyle},
      {MessageIcon::kQuestion, MessageButtons::kYesNo, kQuestionBoxStyle},
      {MessageIcon::kNone, MessageButtons::kYesNo,
       MessageBoxStyle{MessageBoxIcon::kNone, MessageBoxButtons::kYesNo}},
  };
  for (const Case& c : cases) {
    // Only icon and buttons are set, so the expected style depends on these two alone; kNone with
    // kOk is the default style, while kNone with kYesNo still carries its buttons.
    UserMessage message;
    message.icon = c.icon;
    message.buttons = c.buttons;
    EXPECT_EQ(UserMessageStyle(message), c.style)
        << static_cast<int>(c.icon) << "/" << static_cast<int>(c.buttons);
  }
}

}  // namespace
}  // namespace tarnvault
