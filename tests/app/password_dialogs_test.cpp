// The password dialogs shown for real from the program's templates: a
// watcher thread finds each dialog, reads its texts and pictures, types,
// clicks and presses, and the test checks what DoModal and the dialog's
// members give afterwards. A dialog that never appears fails the test.
#include "dialogs/password_dialogs_win.h"

#include <gtest/gtest.h>
#include <oleacc.h>
#include <windows.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_test_support.h"
#include "resources/resource_ids.h"
#include "support/accessible_reader_win.h"
#include "support/real_input_win.h"
#include "support/test_support.h"
#include "win/com_apartment_win.h"
#include "win/gdi_handles_win.h"

namespace tarnvault {
namespace {

using testing::ChildText;
using testing::ClickControl;
using testing::DialogRun;
using testing::DoubleClickControl;
using testing::PictureId;
using testing::PressButton;
using testing::PressKey;
using testing::ReadWindow;
using testing::RunDialog;
using testing::TypeText;

// Builds a message table switched to `language`; the cases use 0 for the English texts and 1 for
// the Japanese ones, as their expected strings show.
MessageTable TableIn(int language) {
  MessageTable table;
  table.SetLanguage(language);
  return table;
}

// Starts from DefaultOptions, so the self-decryption default is the only setting that differs from
// the other tests.
Options WithSelfDecryptDefault(std::int32_t value) {
  Options options = DefaultOptions();
  options.SelfDecryptDefault = value;
  return options;
}

// Types `text` one character at a time and records the key picture after
// each keystroke.
std::vector<int> KeyFramesWhileTyping(HWND dialog, int edit, std::wstring_view text) {
  // One entry per UTF-16 unit typed. The picture shown before the first keystroke is not included,
  // so the caller reads it separately.
  std::vector<int> frames;
  // Each unit is typed as its own one-unit string, so the picture is read after every single
  // keystroke rather than once per word.
  for (const wchar_t unit : text) {
    EXPECT_TRUE(TypeText(dialog, edit, std::wstring_view(&unit, 1)));
    frames.push_back(PictureId(dialog, IDC_KEY_PICTURE));
  }
  return frames;
}

// Presses OK, expects a message box with `text` and `icon` under the caption
// "Message" (or its translation `caption`), dismisses it and checks that the
// dialog is still open with the typed texts in place.
void ExpectRefusal(HWND dialog, const std::wstring& caption, const std::wstring& text,
                   const wchar_t* icon, const std::vector<std::pair<int, std::wstring>>& fields) {
  // The fields must already hold the typed texts, because OK is what starts the dialog's checks.
  ASSERT_TRUE(PressButton(dialog, IDOK));
  // The refusal is a separate window; a null result means none appeared, and the test stops here.
  const HWND box = testing::WaitForOtherDialog(dialog);
  ASSERT_NE(box, nullptr) << "no message box for the refused password";
  const std::optional<testing::WindowState> seen = ReadWindow(box);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->caption, caption);
  EXPECT_EQ(ChildText(box, testing::kMessageBoxTextId), text);
  // Compares against the stock system icon loaded by the same id, which is what tells IDI_WARNING
  // and IDI_ERROR apart.
  EXPECT_EQ(seen->ShownIcon(), ::LoadIconW(nullptr, icon));
  // If pressing OK on the box fails, the box is dismissed instead, so a refusal always ends before
  // the dialog is checked again.
  ASSERT_TRUE(PressButton(box, IDOK) || testing::DismissDialog(box));
  // The dialog is read only after the box is destroyed, so the checks below do not race with the
  // box closing.
  ASSERT_TRUE(testing::WaitUntilDestroyed(box));
  EXPECT_TRUE(::IsWindow(dialog)) << "the dialog closed after a failed check";
  for (const auto& [id, typed] : fields) EXPECT_EQ(ChildText(dialog, id), typed);
}

// ---------------------------------------------------------------------------

TEST(EncryptPasswordDialogTest, ShowsTheTableTextsAndTurnsTheKeyForwards) {
  // One case per table language, holding the caption and the texts expected on the labels and the
  // Cancel button.
  struct Case {
    int language;
    std::wstring title, password, confirm, self_decryption, cancel;
  };
  const Case cases[] = {
      {0, L"Encrypt", L"Password", L"Confirm Password", L"Self-decryption", L"Cancel"},
      {1, L"暗号化", L"パスワード", L"確認入力", L"自己復号形式", L"キャンセル"},
  };
  // Each case builds its own table and dialog, so nothing from one language carries over to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const MessageTable table = TableIn(c.language);
    const Options options = DefaultOptions();
    CEnPwdDlg dialog(table, options);
    std::vector<int> frames;
    int first_frame = 0;
    int check_mark = 0;
    // The callback runs against the live dialog while DoModal waits. The captured locals are only
    // compared after RunDialog has returned.
    const DialogRun run = RunDialog(dialog, c.title, [&](HWND window) {
      EXPECT_EQ(ChildText(window, IDC_PASSWORD_LABEL), c.password);
      EXPECT_EQ(ChildText(window, IDC_CONFIRM_LABEL), c.confirm);
      EXPECT_EQ(ChildText(window, IDC_SELF_DECRYPT_LABEL), c.self_decryption);
      EXPECT_EQ(ChildText(window, IDCANCEL), c.cancel);
      first_frame = PictureId(window, IDC_KEY_PICTURE);
      check_mark = PictureId(window, IDC_SELF_DECRYPT_CHECK);
      // Five keystrokes in each field give ten frames in all.
      frames = KeyFramesWhileTyping(window, IDC_PASSWORD, L"abcde");
      const std::vector<int> more = KeyFramesWhileTyping(window, IDC_CONFIRM_PASSWORD, L"abcde");
      frames.insert(frames.end(), more.begin(), more.end());
      // The press's own result is not checked here; run.result below shows whether OK closed the
      // dialog.
      PressButton(window, IDOK);
    });
    ASSERT_TRUE(run.seen) << "the encryption dialog never appeared";
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(first_frame, IDB_KEY_0);
    EXPECT_EQ(check_mark, IDB_CHECK_OFF);
    // Going forwards, the picture steps up by one per keystroke through four values and wraps
    // after the highest. The confirmation continues from the password field's last picture, 179,
    // going on to 180, instead of starting again.
    EXPECT_EQ(frames, (std::vector<int>{179, 180, 181, 178, 179, 180, 181, 178, 179, 180}));
    // The password comes back as UTF-16, so it is compared with a u"" literal.
    EXPECT_EQ(dialog.password(), u"abcde");
    // With the default options the switch starts off and is never touched, so the result is 0.
    EXPECT_EQ(dialog.self_decrypt(), 0);
  }
}

// Every click flips the switch, whether it lands on the check picture or on its label. The cases
// cover the starting state, single clicks and a pair of clicks that cancel each other.
TEST(EncryptPasswordDialogTest, SelfDecryptionSwitchFollowsDefaultAndClicks) {
  struct Case {
    const char* what;
    std::int32_t self_decrypt_default;
    std::vector<int> clicks;  // controls clicked in order
    int opening_mark;
    int final_mark;
    std::int32_t result;
  };
  const Case cases[] = {
      {"default on", 1, {}, IDB_CHECK_ON, IDB_CHECK_ON, 1},
      {"default on, check mark clicked",
       1,
       {IDC_SELF_DECRYPT_CHECK},
       IDB_CHECK_ON,
       IDB_CHECK_OFF,
       0},
      {"default off, label clicked", 0, {IDC_SELF_DECRYPT_LABEL}, IDB_CHECK_OFF, IDB_CHECK_ON, 1},
      {"default off, both clicked",
       0,
       {IDC_SELF_DECRYPT_CHECK, IDC_SELF_DECRYPT_LABEL},
       IDB_CHECK_OFF,
       IDB_CHECK_OFF,
       0},
      // Only the value 1 means on.
      {"default 2 counts as off", 2, {}, IDB_CHECK_OFF, IDB_CHECK_OFF, 0},

  };
  // The table is shared by all cases; the options and the dialog are rebuilt for each one.
  const MessageTable table = TableIn(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Options options = WithSelfDecryptDefault(c.self_decrypt_default);
    CEnPwdDlg dialog(table, options);
    int opening_mark = 0;
    int final_mark = 0;
    const DialogRun run = RunDialog(dialog, L"Encrypt", [&](HWND window) {
      opening_mark = PictureId(window, IDC_SELF_DECRYPT_CHECK);
      // Clicks are applied in the listed order, and the picture is read only after all of them.
      for (const int id : c.clicks) EXPECT_TRUE(ClickControl(window, id));
      final_mark = PictureId(window, IDC_SELF_DECRYPT_CHECK);
      // Both fields get the same non-empty text, so OK passes the checks and closes the dialog.
      TypeText(window, IDC_PASSWORD, L"pw");
      TypeText(window, IDC_CONFIRM_PASSWORD, L"pw");
      PressButton(window, IDOK);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(opening_mark, c.opening_mark);
    EXPECT_EQ(final_mark, c.final_mark);
    // self_decrypt gives 1 for on and 0 for off, even when the default was the out-of-range 2.
    EXPECT_EQ(dialog.self_decrypt(), c.result);
  }
}

// Two clicks flip the switch twice, however quickly they come.
TEST(EncryptPasswordDialogTest, ADoubleClickFlipsTheSwitchTwice) {
  // Runs once for the label and once for the check picture, since both must count a double-click
  // as two clicks.
  const MessageTable table = TableIn(0);
  for (const int id : {IDC_SELF_DECRYPT_LABEL, IDC_SELF_DECRYPT_CHECK}) {
    SCOPED_TRACE(id);
    const Options options = WithSelfDecryptDefault(0);
    CEnPwdDlg dialog(table, options);
    int after_double_click = 0;
    int after_triple_click = 0;
    const DialogRun run = RunDialog(dialog, L"Encrypt", [&](HWND window) {
      // Starting off, the double-click gives on and then off; the extra click gives on.
      EXPECT_TRUE(DoubleClickControl(window, id));
      after_double_click = PictureId(window, IDC_SELF_DECRYPT_CHECK);
      EXPECT_TRUE(ClickControl(window, id));
      after_triple_click = PictureId(window, IDC_SELF_DECRYPT_CHECK);
      TypeText(window, IDC_PASSWORD, L"pw");
      TypeText(window, IDC_CONFIRM_PASSWORD, L"pw");
      PressButton(window, IDOK);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(after_double_click, IDB_CHECK_OFF);
    EXPECT_EQ(after_triple_click, IDB_CHECK_ON);
    // Three flips from off leave the switch on, so the result is 1.
    EXPECT_EQ(dialog.self_decrypt(), 1);
  }
}

// The pixels a control paints for itself (WM_PRINTCLIENT), row by row.
std::vector<COLORREF> Rendered(HWND control) {
  // The client rectangle sets the bitmap size, and it is the area that gets compared.
  RECT client{};
  ::GetClientRect(control, &client);
  // The screen DC serves as the model for a compatible memory DC and bitmap.
  const WindowDC screen(nullptr);
  const MemoryDC memory(screen.get());
  const Bitmap bitmap(::CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
  // The bitmap must be selected into the memory DC so that WM_PRINTCLIENT draws into it.
  const SelectedObject selected(memory.get(), bitmap.get());
  // The timeout keeps a hung control from blocking the test forever; the reply itself is not used.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT,
                        SMTO_NORMAL, 5000, &ignored);
  // Collects width times height pixels row by row. Comparing two such vectors shows any change in
  // painting, such as a focus mark.
  std::vector<COLORREF> pixels;
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) pixels.push_back(::GetPixel(memory.get(), x, y));
  }
  return pixels;
}

// Keyboard only, with real key presses: Tab from the confirmation reaches
// the switch, which shows its focus; Space toggles it. Accessibility tools
// see a check box named "Self-decryption" with its state.
TEST(EncryptPasswordDialogTest, TheSwitchIsACheckBoxToTheKeyboardAndToScreenReaders) {
  const MessageTable table = TableIn(0);
  const Options options = WithSelfDecryptDefault(0);
  CEnPwdDlg dialog(table, options);
  std::optional<testing::AccessibleView> before;
  std::optional<testing::AccessibleView> after;
  const DialogRun run = RunDialog(dialog, L"Encrypt", [&](HWND window) {
    // COM is set up on the callback's thread for ReadAccessible, and it is undone only if this
    // call succeeded.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND check = ::GetDlgItem(window, IDC_SELF_DECRYPT_CHECK);
    ASSERT_NE(check, nullptr);
    // What accessibility tools go by: a check box of the button class, and
    // its state as BM_GETCHECK gives it.
    EXPECT_EQ(testing::ClassNameOf(check), L"Button");
    // The style must make the switch an automatic check box that Tab can stop on.
    const LONG_PTR style = ::GetWindowLongPtrW(check, GWL_STYLE);
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_NE(style & WS_TABSTOP, 0);
    // DLGC_BUTTON tells the dialog manager to treat the control as a button, which is what lets
    // Space reach it.
    EXPECT_NE(::SendMessageW(check, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON, 0);
    EXPECT_EQ(::SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    before = testing::ReadAccessible(check);

    // Putting the focus on the confirmation field first means a single Tab should move it to the
    // switch.
    ASSERT_TRUE(testing::FocusControl(window, ::GetDlgItem(window, IDC_CONFIRM_PASSWORD)));
    // The snapshot is taken before the switch has the focus, so it can be compared with the
    // painting afterwards.
    const std::vector<COLORREF> unfocused = Rendered(check);
    ASSERT_TRUE(testing::PressKeys({VK_TAB}));
    // The wait polls because real key presses arrive asynchronously.
    ASSERT_TRUE(testing::WaitFor([&] { return testing::FocusedWindow(window) == check; }))
        << "Tab does not reach the switch";
    EXPECT_NE(Rendered(check), unfocused) << "the focus does not show";

    // Starting off, three presses of Space should show on, off and on. Each press waits for its
    // picture before the next key goes in.
    for (const int shown : {IDB_CHECK_ON, IDB_CHECK_OFF, IDB_CHECK_ON}) {
      ASSERT_TRUE(testing::PressKeys({VK_SPACE}));
      EXPECT_TRUE(testing::WaitFor([&] {
        return PictureId(window, IDC_SELF_DECRYPT_CHECK) == shown;
      })) << "Space did not toggle the switch to "
          << shown;
    }
    // After an odd number of toggles, BM_GETCHECK and the picture agree that the switch is
    // checked.
    EXPECT_EQ(::SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    after = testing::ReadAccessible(check);
    // COM is released before typing, so the rest of the callback does not depend on it.
    if (SUCCEEDED(com)) ::CoUninitialize();
    TypeText(window, IDC_PASSWORD, L"pw");
    TypeText(window, IDC_CONFIRM_PASSWORD, L"pw");
    PressButton(window, IDOK);
  });
  ASSERT_TRUE(run.seen);
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(dialog.self_decrypt(), 1);
  // Both readings were made inside the callback; they are checked only after the dialog has
  // closed.
  ASSERT_TRUE(before.has_value()) << "no accessible object for the switch";
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(before->name, L"Self-decryption");
  EXPECT_NE(before->state & STATE_SYSTEM_FOCUSABLE, 0);
  EXPECT_NE(after->state & STATE_SYSTEM_FOCUSED, 0);
  // Wine's oleacc gives every control the generic client role and no check
  // state; Windows' own tells a check box by the same class and style that
  // are checked above.
  if (!testing::UnderWine()) {
    EXPECT_EQ(before->role, ROLE_SYSTEM_CHECKBUTTON);
    EXPECT_EQ(before->state & STATE_SYSTEM_CHECKED, 0);
    EXPECT_NE(after->state & STATE_SYSTEM_CHECKED, 0);
  }
}

// What screen readers say for every control of both password windows, in
// the table's language: the key picture and the password fields, which show
// no words of their own, included. The reader asks from another thread, as
// one in another process would, through COM.
TEST(PasswordDialogNamesTest, EveryControlHasANameInTheTablesLanguage) {
  // Each case names a dialog, a table language, the expected caption and the control-to-name pairs
  // to read.
  struct Case {
    bool encrypt;
    int language;
    std::wstring caption;
    std::vector<std::pair<int, std::wstring>> names;
  };
  // The Japanese cases check only the controls whose names change with the language.
  const Case cases[] = {
      {true,
       0,
       L"Encrypt",
       {{IDC_KEY_PICTURE, L"Key, turning as you type"},
        {IDC_PASSWORD_LABEL, L"Password"},
        {IDC_PASSWORD, L"Password"},
        {IDC_CONFIRM_LABEL, L"Confirm Password"},
        {IDC_CONFIRM_PASSWORD, L"Confirm Password"},
        {IDC_SELF_DECRYPT_CHECK, L"Self-decryption"},
        {IDC_SELF_DECRYPT_LABEL, L"Self-decryption"},
        {IDOK, L"OK"},
        {IDCANCEL, L"Cancel"}}},
      {true,
       1,
       L"暗号化",
       {{IDC_KEY_PICTURE, L"鍵（入力に合わせて回ります）"},
        {IDC_PASSWORD, L"パスワード"},
        {IDC_CONFIRM_PASSWORD, L"確認入力"},
        {IDC_SELF_DECRYPT_CHECK, L"自己復号形式"},
        {IDCANCEL, L"キャンセル"}}},
      {false,
       0,
       L"Decrypt",
       {{IDC_KEY_PICTURE, L"Key, turning as you type"},
        {IDC_PASSWORD_LABEL, L"Password"},
        {IDC_DECRYPT_PASSWORD, L"Password"},
        {IDOK, L"OK"},
        {IDCANCEL, L"Cancel"}}},
      {false,
       1,
       L"復号化",
       {{IDC_KEY_PICTURE, L"鍵（入力に合わせて回ります）"}, {IDC_DECRYPT_PASSWORD, L"パスワード"}}},
  };
  // One apartment serves this thread and another serves the callback's thread, since each thread
  // that asks for an accessible object needs COM.
  const ComApartment com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const MessageTable table = TableIn(c.language);
    const Options options = DefaultOptions();
    // Holding either dialog through ModalDialog lets one RunDialog call serve both; the decryption
    // dialog takes no options.
    std::unique_ptr<ModalDialog> dialog;
    if (c.encrypt) {
      dialog = std::make_unique<CEnPwdDlg>(table, options);
    } else {
      dialog = std::make_unique<CDePwdDlg>(table);
    }
    const DialogRun run = RunDialog(*dialog, c.caption, [&](HWND window) {
      const ComApartment reader;
      for (const auto& [id, name] : c.names) {
        const std::optional<testing::AccessibleView> seen =
            testing::ReadAccessible(::GetDlgItem(window, id));
        ASSERT_TRUE(seen.has_value()) << "no accessible object for " << id;
        EXPECT_EQ(seen->name, name) << id;
      }
      // Cancel closes the dialog without any check, so the result is IDCANCEL.
      PressButton(window, IDCANCEL);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDCANCEL);
  }
}

// A reader hears the field's name, never what was typed: not as the name,
// the value or the shortcut key the system would find after an '&'.
TEST(PasswordDialogNamesTest, APasswordFieldGivesNothingTypedAway) {
  // The '&' before 'k' means a shortcut taken from the typed text would be 'k'.
  const std::wstring typed = L"s3cret&k";
  const MessageTable table = TableIn(0);
  const ComApartment com;
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encryption" : "decryption");
    const Options options = DefaultOptions();
    std::unique_ptr<ModalDialog> dialog;
    std::vector<int> fields;
    if (encrypt) {
      dialog = std::make_unique<CEnPwdDlg>(table, options);
      fields = {IDC_PASSWORD, IDC_CONFIRM_PASSWORD};
    } else {
      dialog = std::make_unique<CDePwdDlg>(table);
      fields = {IDC_DECRYPT_PASSWORD};
    }
    const DialogRun run = RunDialog(*dialog, encrypt ? L"Encrypt" : L"Decrypt", [&](HWND window) {
      const ComApartment reader;
      for (const int id : fields) {
        // The text is typed first, so the accessible object is read with the secret in the field.
        ASSERT_TRUE(TypeText(window, id, typed));
        const std::optional<testing::AccessibleView> seen =
            testing::ReadAccessible(::GetDlgItem(window, id));
        ASSERT_TRUE(seen.has_value()) << id;
        // The secret must appear in none of the name, the description or the value.
        for (const std::wstring* text : {&seen->name, &seen->description, &seen->value}) {
          EXPECT_EQ(text->find(L"s3cret"), std::wstring::npos) << id << ": " << *text;
        }
        // Asking for the value must fail outright rather than return some text.
        EXPECT_TRUE(FAILED(seen->value_result)) << id;
        EXPECT_EQ(seen->shortcut.find(L'k'), std::wstring::npos) << id;
        // STATE_SYSTEM_PROTECTED marks the field as a password field to accessibility tools.
        EXPECT_NE(seen->state & STATE_SYSTEM_PROTECTED, 0) << id;
      }
      PressButton(window, IDCANCEL);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDCANCEL);
  }
}

TEST(EncryptPasswordDialogTest, FailedChecksShowTheirMessageAndKeepTheDialogOpen) {
  struct Case {
    const char* what;
    std::wstring password;  // typed
    std::wstring confirmation;
    std::wstring shown_password;  // what the fields hold afterwards
    std::wstring shown_confirmation;
    std::wstring message;
    const wchar_t* icon;
  };
  const std::wstring kMismatch =
      L"The passwords you typed do not match. Type the new password in both text boxes.";
  const std::wstring kEmpty = L"Please type a password.";
  const std::wstring kHalfWidth = L"パスワードは半角英数字・記号で入力してください。";
  const std::wstring p64(64, L'k');
  // The empty check comes before the match check. Typing 65 'k' into both fields leaves 64 in the
  // password field and 65 in the confirmation, so they differ. The accented text is identical in
  // both fields but is refused with the half-width message.
  const Case cases[] = {
      {"both empty asks for a password, not a match", L"", L"", L"", L"", kEmpty, IDI_WARNING},
      {"different passwords", L"abc", L"abcd", L"abc", L"abcd", kMismatch, IDI_ERROR},
      {"letter case counts", L"Secret", L"secret", L"Secret", L"secret", kMismatch, IDI_ERROR},
      // The password field stops at 64, the confirmation takes 65.
      {"65 characters typed in both", p64 + L"k", p64 + L"k", p64, p64 + L"k", kMismatch,
       IDI_ERROR},
      {"an accented character", L"p\u00E4ss", L"p\u00E4ss", L"p\u00E4ss", L"p\u00E4ss", kHalfWidth,
       IDI_WARNING},
  };
  const MessageTable table = TableIn(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Options options = DefaultOptions();
    CEnPwdDlg dialog(table, options);
    // Each case types, expects its refusal, then cancels; the dialog must still be open for Cancel
    // to reach it.
    const DialogRun run = RunDialog(dialog, L"Encrypt", [&](HWND window) {
      TypeText(window, IDC_PASSWORD, c.password);
      TypeText(window, IDC_CONFIRM_PASSWORD, c.confirmation);
      ExpectRefusal(
          window, L"Message", c.message, c.icon,
          {{IDC_PASSWORD, c.shown_password}, {IDC_CONFIRM_PASSWORD, c.shown_confirmation}});
      PressButton(window, IDCANCEL);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDCANCEL);
    // After the refusals and Cancel, the dialog hands out no password.
    EXPECT_TRUE(dialog.password().empty());
  }
}

// Posting the message lets the callback return at once while the dialog handles the close.
TEST(EncryptPasswordDialogTest, EscapeAndCloseCancelWithoutChecks) {
  const MessageTable table = TableIn(0);
  const Options options = DefaultOptions();
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close command");
    CEnPwdDlg dialog(table, options);
    const DialogRun run = RunDialog(dialog, L"Encrypt", [&](HWND window) {
      // "abc" with no confirmation would fail the match check if any check ran; no message box is
      // expected.
      TypeText(window, IDC_PASSWORD, L"abc");
      if (escape) {
        PressKey(window, IDC_PASSWORD, VK_ESCAPE);
      } else {
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDCANCEL);
    // A cancelled dialog keeps nothing of the typed text.
    EXPECT_TRUE(dialog.password().empty());
  }
}

// ---------------------------------------------------------------------------

TEST(DecryptPasswordDialogTest, ShowsTheTableTextsAndTurnsTheKeyBackwards) {
  const MessageTable table = TableIn(0);
  CDePwdDlg dialog(table);
  std::vector<int> frames;
  int first_frame = 0;
  const DialogRun run = RunDialog(dialog, L"Decrypt", [&](HWND window) {
    EXPECT_EQ(ChildText(window, IDC_PASSWORD_LABEL), L"Password");
    EXPECT_EQ(ChildText(window, IDCANCEL), L"Cancel");
    first_frame = PictureId(window, IDC_KEY_PICTURE);
    // No character check here: what the code page holds is accepted.
    frames = KeyFramesWhileTyping(window, IDC_DECRYPT_PASSWORD, L"p\u00E4ss!");
    PressButton(window, IDOK);
  });
  ASSERT_TRUE(run.seen) << "the decryption dialog never appeared";
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(first_frame, IDB_KEY_0);
  // Going backwards, each keystroke steps down one, and the lowest wraps to the highest: 181, 180,
  // 179, 178, then 181.
  EXPECT_EQ(frames, (std::vector<int>{181, 180, 179, 178, 181}));
  // The accented character comes back as the same UTF-16 unit it was typed as.
  EXPECT_EQ(dialog.password(), u"p\u00E4ss!");
}

TEST(DecryptPasswordDialogTest, EmptyPasswordIsRefusedAndTheLimitHolds) {
  // The Japanese table, so the refusal box has a Japanese caption and text.
  const MessageTable table = TableIn(1);
  CDePwdDlg dialog(table);
  const DialogRun run = RunDialog(dialog, L"復号化", [&](HWND window) {
    // OK with nothing typed is refused with a warning, and the field stays empty.
    ExpectRefusal(window, L"メッセージ", L"パスワードを入力して下さい。", IDI_WARNING,
                  {{IDC_DECRYPT_PASSWORD, L""}});
    // Seventy characters are typed but the field keeps only 64, even after a refusal.
    TypeText(window, IDC_DECRYPT_PASSWORD, std::wstring(70, L'x'));
    EXPECT_EQ(ChildText(window, IDC_DECRYPT_PASSWORD), std::wstring(64, L'x'));
    PressButton(window, IDOK);
  });
  ASSERT_TRUE(run.seen);
  EXPECT_EQ(run.result, IDOK);
  // The returned password is the 64 characters the field held.
  EXPECT_EQ(dialog.password(), std::u16string(64, u'x'));
}

TEST(DecryptPasswordDialogTest, EveryRunStartsTheKeyAfresh) {
  const MessageTable table = TableIn(0);
  // Each round uses a new dialog object and reads the picture before typing.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CDePwdDlg dialog(table);
    std::vector<int> frames;
    const DialogRun run = RunDialog(dialog, L"Decrypt", [&](HWND window) {
      frames.push_back(PictureId(window, IDC_KEY_PICTURE));
      const std::vector<int> typed = KeyFramesWhileTyping(window, IDC_DECRYPT_PASSWORD, L"ab");
      frames.insert(frames.end(), typed.begin(), typed.end());
      PressKey(window, IDC_DECRYPT_PASSWORD, VK_ESCAPE);
    });
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.result, IDCANCEL);
    // Both rounds expect the same three pictures, so nothing of the first round's key position
    // reaches the second.
    EXPECT_EQ(frames, (std::vector<int>{178, 181, 180}));
  }
}

}  // namespace
}  // namespace tarnvault
