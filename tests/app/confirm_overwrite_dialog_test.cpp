// The overwrite question shown for real from its template: every answer,
// Escape and the close command, the texts in both languages and file names
// that a printf-style formatting or a fixed buffer would spoil.
#include "app/confirm_overwrite_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/dialog_test_support.h"
#include "resources/resource_ids.h"

namespace tarnvault {
namespace {

using testing::ChildText;
using testing::DialogRun;
using testing::PressButton;
using testing::RunDialog;

MessageTable TableIn(int language) {
  MessageTable table;
  table.SetLanguage(language);
  return table;
}

std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

const std::wstring kEnglishTitle = L"Confirm File Replace";

std::wstring EnglishQuestion(std::wstring_view name) {
  return L"The folder already contains a file named " + std::wstring(name) +
         L".\nWould you like to replace the existing file?";
}

TEST(ConfirmOverwriteDialogTest, EveryButtonGivesItsAnswer) {
  struct Case {
    int button;
    bool click;  // through the button itself rather than its notification
    INT_PTR answer;
  };
  const Case cases[] = {
      {IDYES, false, 6},        {IDNO, true, 7},      {IDC_YES_ALL, false, 1000},
      {IDC_NO_ALL, true, 1001}, {IDCANCEL, false, 2},
  };
  const MessageTable table = TableIn(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    CConfirmOverwriteDlg dialog(table, u"report.txt");
    const DialogRun run = RunDialog(dialog, kEnglishTitle, [&](HWND window) {
      EXPECT_EQ(ChildText(window, IDYES), L"Yes");
      EXPECT_EQ(ChildText(window, IDNO), L"No");
      EXPECT_EQ(ChildText(window, IDC_YES_ALL), L"Yes All");
      EXPECT_EQ(ChildText(window, IDC_NO_ALL), L"No All");
      EXPECT_EQ(ChildText(window, IDCANCEL), L"Cancel");
      EXPECT_EQ(ChildText(window, IDC_QUESTION), EnglishQuestion(L"report.txt"));
      EXPECT_TRUE(c.click ? testing::ClickButton(window, c.button) : PressButton(window, c.button));
    });
    ASSERT_TRUE(run.seen) << "the overwrite question never appeared";
    EXPECT_EQ(run.result, c.answer);
  }
}

TEST(ConfirmOverwriteDialogTest, EscapeAndCloseCancelTheJob) {
  const MessageTable table = TableIn(0);
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close command");
    CConfirmOverwriteDlg dialog(table, u"report.txt");
    const DialogRun run = RunDialog(dialog, kEnglishTitle, [&](HWND window) {
      // Enter without a default button is no answer: the question stays.
      ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      EXPECT_TRUE(::IsWindow(window));
      if (escape) {
        // Pressed on "No", whose answer must not be taken.
        testing::PressKey(window, IDNO, VK_ESCAPE);
      } else {
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, 2);
  }
}

TEST(ConfirmOverwriteDialogTest, ShowsTheNameUnchanged) {
  struct Case {
    const char* what;
    int language;
    std::u16string name;
    std::wstring title;
    std::wstring question;
  };
  const std::u16string percent = u"100%s %d %% %n done.txt";
  const Case cases[] = {
      {"percent signs", 0, percent, kEnglishTitle, EnglishQuestion(W(percent))},
      {"Japanese", 1, u"報告書.txt", L"ファイルの上書きの確認",
       L"このフォルダには、すでに '報告書.txt' ファイルが存在します。\nファイルを上書きしますか？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MessageTable table = TableIn(c.language);
    CConfirmOverwriteDlg dialog(table, c.name);
    const DialogRun run = RunDialog(dialog, c.title, [&](HWND window) {
      EXPECT_EQ(ChildText(window, IDC_QUESTION), c.question);
      PressButton(window, IDNO);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, 7);
    EXPECT_EQ(W(dialog.question()), c.question);
  }
}

TEST(ConfirmOverwriteDialogTest, LongNamesAreShortenedInTheMiddle) {
  struct Case {
    const char* what;
    std::u16string name;
    std::u16string shown;
  };
  const std::u16string a128(128, u'a');
  const std::u16string z127(127, u'z');
  const std::u16string key = u"\U0001F511";  // a surrogate pair
  const Case cases[] = {
      {"257 units stay", std::u16string(257, u'n'), std::u16string(257, u'n')},
      {"a long name keeps both ends", a128 + u"MIDDLE" + std::u16string(124, u'z') + u".txt",
       std::u16string(127, u'a') + u"..." + std::u16string(123, u'z') + u".txt"},
      {"a pair at the head's end is not split",
       std::u16string(126, u'a') + key + u"-" + std::u16string(200, u'z'),
       std::u16string(126, u'a') + u"..." + z127},
      {"a pair at the tail's start is not split",
       std::u16string(200, u'a') + key + std::u16string(126, u'z'),
       std::u16string(127, u'a') + u"..." + std::u16string(126, u'z')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenNameForQuestion(c.name), c.shown) << c.what;
    EXPECT_LE(ShortenNameForQuestion(c.name).size(), CConfirmOverwriteDlg::kNameCapacity);
  }

  const MessageTable table = TableIn(0);
  const std::u16string long_name = std::u16string(300, u'q') + u".txt";
  CConfirmOverwriteDlg dialog(table, long_name);
  const std::wstring shown = W(ShortenNameForQuestion(long_name));
  const DialogRun run = RunDialog(dialog, kEnglishTitle, [&](HWND window) {
    EXPECT_EQ(ChildText(window, IDC_QUESTION), EnglishQuestion(shown));
    PressButton(window, IDYES);
  });
  ASSERT_TRUE(run.seen);
  EXPECT_EQ(run.result, 6);
}

}  // namespace
}  // namespace tarnvault
