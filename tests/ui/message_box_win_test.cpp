// Real message boxes under the Windows message loop: each test shows a box,
// a watcher thread finds it, reads caption, text, icon, buttons and modality,
// and presses a button. A box that never appears (no desktop to show it on)
// fails the test.
#include "ui/message_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "format/container.h"
#include "support/window_driver_win.h"

namespace tarnvault {
namespace {

using testing::MessageBoxRun;
using testing::PressBy;
using testing::RunMessageBox;

// Builds a table for the given language index; the expected texts below read index 0 as English
// and index 1 as Japanese.
MessageTable TableIn(int language) {
  MessageTable table;
  table.SetLanguage(language);
  return table;
}

// One box to show and check: the call that shows it and returns the pressed button, the expected
// caption, text, icon and button labels, and which button to press and how.
struct BoxCase {
  const char* what;
  std::function<int()> show;
  std::wstring caption;
  std::wstring text;
  const wchar_t* icon;  // a system icon (IDI_...), or null for none
  std::wstring buttons;
  // The button the watcher presses, which is also the value the show call must return.
  int press;
  PressBy press_by;
};

// Checks everything a run shows against `expected`.
void ExpectBox(const BoxCase& expected, const MessageBoxRun& run) {
  // Without a seen box nothing else can be read. ASSERT returns from this helper only, so the
  // caller goes on to the next case.
  ASSERT_TRUE(run.seen.has_value())
      << "no box appeared; the call returned " << run.result << " with error " << run.error;
  // The box must be the standard dialog class, not some other window the watcher happened to find.
  EXPECT_EQ(run.seen->class_name, testing::kDialogClass);
  EXPECT_EQ(run.seen->caption, expected.caption);
  EXPECT_EQ(run.text, expected.text);
  // Button labels are compared as a single string, such as Yes No for a question box.
  EXPECT_EQ(testing::ButtonsShown(*run.seen), expected.buttons);
  // Expected system icons are loaded with no module, giving the shared system handle to compare
  // with the one the box shows; a null expectation means the box must show no icon.
  const HICON icon = expected.icon != nullptr ? ::LoadIconW(nullptr, expected.icon) : nullptr;
  EXPECT_EQ(run.seen->ShownIcon(), icon);
  // Of the modes only task-modality can be seen from inside: Wine leaves
  // topmost and set-foreground to a window manager, and there is none.
  EXPECT_TRUE(run.disabled_thread_windows) << "not task-modal";
  // The watcher must have pressed a button, and the call must return that same button.
  EXPECT_TRUE(run.pressed);
  EXPECT_EQ(run.result, expected.press);
}

TEST(MessageBoxWinTest, ShowsTheTableBoxesAndReturnsTheButton) {
  const MessageTable english = TableIn(0);
  const MessageTable japanese = TableIn(1);
  // Each case names a table message and a style. The expected texts are read back from the real
  // box, so a wrong language, id or placeholder fails here.
  const BoxCase cases[] = {
      {"error", [&] { return ShowMessage(english, 53, kErrorBoxStyle); }, L"Error",
       L"The password you typed is incorrect.", IDI_ERROR, L"OK", IDOK, PressBy::kCommand},
      {"warning", [&] { return ShowMessage(english, 47, kWarningBoxStyle); }, L"Message",
       L"Do not specify two or more files/folders.", IDI_WARNING, L"OK", IDOK, PressBy::kClick},
      {"information with a placeholder",
       [&] { return ShowMessage(english, 40, kInformationBoxStyle, {u'E'}); }, L"Message",
       L"Output the encrypted/decrypted file to the Private Disk(E:)", IDI_INFORMATION, L"OK", IDOK,
       PressBy::kCommand},
      {"question answered Yes", [&] { return ShowMessage(japanese, 121, kQuestionBoxStyle); },
       L"メッセージ", L"終了しますか？", IDI_QUESTION, L"Yes No", IDYES, PressBy::kCommand},
      {"question answered No", [&] { return ShowMessage(japanese, 121, kQuestionBoxStyle); },
       L"メッセージ", L"終了しますか？", IDI_QUESTION, L"Yes No", IDNO, PressBy::kClick},
      {"Japanese error", [&] { return ShowMessage(japanese, 53, kErrorBoxStyle); }, L"エラー",
       L"入力したパスワードが誤っています。", IDI_ERROR, L"OK", IDOK, PressBy::kClick},
      // Task-modal, topmost and foreground are always added.
      {"modes added to a bare style",
       [&] {
         // All three mode flags are off here, yet ExpectBox still requires task-modality of the
         // box that appears.
         return ShowMessage(english, 108, message_id::kCaptionMessage,
                            MessageBoxStyle{MessageBoxIcon::kInformation, MessageBoxButtons::kOk,
                                            false, false, false});
       },
       L"Message", L"The icon has been installed.", IDI_INFORMATION, L"OK", IDOK,
       PressBy::kCommand},
      // Unknown numbers: an empty box under the platform's own caption.
      {"unknown numbers", [&] { return ShowMessage(english, 500, 600, kInformationBoxStyle); },
       L"Error", L"", IDI_INFORMATION, L"OK", IDOK, PressBy::kCommand},
  };
  // SCOPED_TRACE tags every failure inside ExpectBox with the case's name.
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBox(c, RunMessageBox(c.show, c.press, c.press_by));
  }
}

TEST(MessageBoxWinTest, ShowsTheContainerMessages) {
  const MessageTable english = TableIn(0);
  const MessageTable japanese = TableIn(1);
  // A question with Yes and No under the Message caption. Its argument holds percent signs that
  // must reach the box as written rather than be read as placeholders.
  const UserMessage replace{message_id::kReplaceExistingFile,
                            MessageIcon::kQuestion,
                            MessageButtons::kYesNo,
                            message_id::kCaptionMessage,
                            {u"100% %s.txt"}};
  // The file name carries %d, which must stay literal in the Japanese text.
  const UserMessage cannot_create{message_id::kCannotCreateNamedFile,
                                  MessageIcon::kError,
                                  MessageButtons::kOk,
                                  message_id::kCaptionMessage,
                                  {u"報告%d.txt"}};
  // No arguments, and the Error caption is chosen explicitly rather than from the icon.
  const UserMessage wrong_password{message_id::kWrongPassword,
                                   MessageIcon::kError,
                                   MessageButtons::kOk,
                                   message_id::kCaptionError,
                                   {}};
  // Here press takes the kReply constants, the values ShowUserMessage is expected to return for
  // the button pressed.
  const BoxCase cases[] = {
      {"replace, Yes", [&] { return ShowUserMessage(english, replace); }, L"Message",
       L"The folder already contains a file named 100% %s.txt.\n"
       L"Would you like to replace the existing file?",
       IDI_QUESTION, L"Yes No", kReplyYes, PressBy::kCommand},
      {"replace, No", [&] { return ShowUserMessage(japanese, replace); }, L"メッセージ",
       L"このフォルダには、すでに '100% %s.txt' ファイルが存在します。\n"
       L"ファイルを上書きしますか？",
       IDI_QUESTION, L"Yes No", kReplyNo, PressBy::kCommand},
      {"cannot create", [&] { return ShowUserMessage(japanese, cannot_create); }, L"メッセージ",
       L"'報告%d.txt' ファイルを作成することができません。", IDI_ERROR, L"OK", kReplyOk,
       PressBy::kCommand},
      {"wrong password", [&] { return ShowUserMessage(english, wrong_password); }, L"Error",
       L"The password you typed is incorrect.", IDI_ERROR, L"OK", kReplyOk, PressBy::kCommand},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBox(c, RunMessageBox(c.show, c.press, c.press_by));
  }
}

}  // namespace
}  // namespace tarnvault
