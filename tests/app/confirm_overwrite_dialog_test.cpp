// The overwrite question shown for real from its template: every answer,
// Escape and the close command, the texts in both languages, file names
// that a printf-style formatting or a fixed buffer would spoil, and long
// names whose question must still show whole.
#include "dialogs/confirm_overwrite_dialog_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/dialog_test_support.h"
#include "resources/resource_ids.h"
#include "win/gdi_handles_win.h"
#include "win/wide_text_win.h"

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
      {"percent signs", 0, percent, kEnglishTitle, EnglishQuestion(WideText(percent))},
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
    EXPECT_EQ(WideText(dialog.question()), c.question);
  }
}

TEST(ConfirmOverwriteDialogTest, LongNamesAreShortenedInTheMiddle) {
  const MessageTable table = TableIn(0);
  const std::u16string long_name = std::u16string(300, u'q') + u".txt";
  CConfirmOverwriteDlg dialog(table, long_name);
  const std::wstring shown = WideText(ShortenNameForQuestion(long_name));
  const DialogRun run = RunDialog(dialog, kEnglishTitle, [&](HWND window) {
    EXPECT_EQ(ChildText(window, IDC_QUESTION), EnglishQuestion(shown));
    PressButton(window, IDYES);
  });
  ASSERT_TRUE(run.seen);
  EXPECT_EQ(run.result, 6);
}

// The size a static text control needs for `text` at its own width, laid out
// as the control lays it out (its font, wrapping at blanks and, with
// SS_EDITCONTROL, inside runs longer than a line).
SIZE NeededForText(HWND control, const std::wstring& text) {
  RECT client{};
  ::GetClientRect(control, &client);
  const WindowDC dc(control);
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0));
  const SelectedObject selected(dc.get(), font);
  const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
  UINT format = DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS;
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  if ((style & SS_EDITCONTROL) != 0) format |= DT_EDITCONTROL;
  RECT needed{0, 0, client.right, 0};
  ::DrawTextW(dc.get(), text.c_str(), -1, &needed, format);
  return SIZE{needed.right, needed.bottom};
}

RECT RectInClient(HWND dialog, HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Everything the user must read or press is on the screen, whole and
// uncovered: the question's text fits its control, the control and the
// buttons lie inside the window and apart, the window lies on the screen.
void ExpectQuestionShownWhole(HWND dialog) {
  HWND question = ::GetDlgItem(dialog, IDC_QUESTION);
  ASSERT_NE(question, nullptr);
  const std::wstring text = ChildText(dialog, IDC_QUESTION).value_or(L"");
  RECT client{};
  ::GetClientRect(question, &client);
  const SIZE needed = NeededForText(question, text);
  EXPECT_LE(needed.cx, client.right) << "the question is wider than its control";
  EXPECT_LE(needed.cy, client.bottom) << "the question's last lines are cut off";

  RECT dialog_client{};
  ::GetClientRect(dialog, &dialog_client);
  const RECT question_rect = RectInClient(dialog, question);
  EXPECT_TRUE(Inside(question_rect, dialog_client)) << "the question runs out of the window";
  for (const int id : {IDYES, IDNO, IDC_YES_ALL, IDC_NO_ALL, IDCANCEL}) {
    SCOPED_TRACE(id);
    const RECT button = RectInClient(dialog, ::GetDlgItem(dialog, id));
    EXPECT_TRUE(Inside(button, dialog_client)) << "a button runs out of the window";
    RECT overlap{};
    EXPECT_FALSE(::IntersectRect(&overlap, &button, &question_rect))
        << "the question covers a button";
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT frame{};
  ::GetWindowRect(dialog, &frame);
  EXPECT_TRUE(Inside(frame, monitor.rcWork)) << "the window runs off the screen";
}

TEST(ConfirmOverwriteDialogTest, LongQuestionsShowWhole) {
  struct Case {
    const char* what;
    int language;
    std::u16string name;
  };
  std::u16string japanese;  // a long Japanese name without a single blank
  while (japanese.size() < 250) japanese += u"第三四半期売上報告書最終版経理部確認済";
  japanese = japanese.substr(0, 250) + u".xlsx";
  std::u16string spaced;  // a long English name that wraps at its blanks
  while (spaced.size() < 240) spaced += u"Quarterly sales report ";
  spaced += u"final.docx";
  const Case cases[] = {
      {"Japanese, 255 units, no blanks", 1, japanese},
      {"English, wide letters, no blanks", 0, std::u16string(252, u'W') + u".xlsx"},
      {"English with blanks", 0, spaced},
      {"a name past the buffer", 0, std::u16string(400, u'M') + u".pdf"},
      {"Japanese, short", 1, u"報告書.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MessageTable table = TableIn(c.language);
    CConfirmOverwriteDlg dialog(table, c.name);
    const std::wstring title = c.language == 1 ? L"ファイルの上書きの確認" : kEnglishTitle;
    const DialogRun run = RunDialog(dialog, title, [&](HWND window) {
      ExpectQuestionShownWhole(window);
      // What is shown is the whole question around the name.
      const std::wstring text = ChildText(window, IDC_QUESTION).value_or(L"");
      EXPECT_EQ(text, WideText(dialog.question()));
      const std::wstring tail =
          c.language == 1 ? L"ファイルを上書きしますか？" : L"replace the existing file?";
      EXPECT_TRUE(text.ends_with(tail)) << "the question itself is not shown";
      PressButton(window, IDNO);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, 7);
    // The name keeps its beginning and its extension.
    const std::u16string& shown = dialog.shown_name();
    EXPECT_EQ(shown.substr(0, 4), c.name.substr(0, 4));
    const std::u16string extension = c.name.substr(c.name.rfind(u'.'));
    EXPECT_TRUE(shown.ends_with(extension)) << WideText(shown);
    if (c.name.size() <= CConfirmOverwriteDlg::kNameCapacity) {
      EXPECT_EQ(shown, c.name) << "a name that fits the screen was shortened";
    }
  }
}

}  // namespace
}  // namespace tarnvault
