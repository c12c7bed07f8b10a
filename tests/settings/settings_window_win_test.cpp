// The settings window and its pages, shown for real from the program's
// templates and worked as a user works them: mouse clicks and key presses
// through the system's input queue (support/real_input_win.h), message boxes
// read and answered. The settings files live in a scratch folder; the
// registration is played by FakeRegistrar. A window that never appears fails
// the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <thread>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "settings/settings_window_win.h"
#include "settings_ui_test_support.h"
#include "win/com_apartment_win.h"
#include "win/handles_win.h"

namespace tarnvault {
namespace {

using namespace testing;  // NOLINT: the test helpers

constexpr wchar_t kSettingCaption[] = L"Setting";

// The page now in the frame, or null.
HWND CurrentPage(HWND settings) {
  // The frame is the container the page dialog lives in; "#32770" is the system dialog class, so
  // the first dialog child of the frame is taken as the page. A page that exists but is hidden
  // counts as no page, which the Setup test relies on when the page hides itself.
  HWND frame = ::GetDlgItem(settings, IDC_PAGE_FRAME);
  HWND page = ::FindWindowExW(frame, nullptr, L"#32770", nullptr);
  return page != nullptr && ::IsWindowVisible(page) ? page : nullptr;
}

std::wstring PageTitle(HWND settings) {
  HWND page = CurrentPage(settings);
  // An empty string stands for both "no page shown" and "title not readable", so a wait on a title
  // simply keeps polling until the right page is up.
  return page != nullptr ? ChildText(page, IDC_PAGE_TITLE).value_or(L"") : L"";
}

// Clicks page button `id` with the mouse and waits for the page titled
// `title`.
void OpenPage(HWND settings, int id, const std::wstring& title) {
  // The mouse click goes through the real input queue, so the title has to be polled; it changes
  // only once the settings window has handled the click.
  ASSERT_TRUE(ClickAt(::GetDlgItem(settings, id)));
  ASSERT_TRUE(WaitFor([&] { return PageTitle(settings) == title; }))
      << "page " << ::testing::PrintToString(title) << " never showed";
}

bool Checked(HWND page, int id) {
  // Starts at zero so a send that fails or times out reads as unchecked rather than leaving the
  // value unset; the five-second timeout keeps a hung window from stalling the watcher thread.
  DWORD_PTR state = 0;
  ::SendMessageTimeoutW(::GetDlgItem(page, id), BM_GETCHECK, 0, 0, SMTO_NORMAL, 5000, &state);
  return state == BST_CHECKED;
}

// The text of the item selected in a tree view.
std::wstring TreeSelection(HWND tree) {
  // TVGN_CARET asks for the selected item; a zero handle, whether no selection or a failed send,
  // gives the empty string at once.
  DWORD_PTR item = 0;
  ::SendMessageTimeoutW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_NORMAL, 5000, &item);
  if (item == 0) return L"";
  // Zero-filled so that, if the item query fails, the returned text is empty rather than
  // unterminated; MAX_PATH bounds the folder name read back.
  std::array<wchar_t, MAX_PATH> text{};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = reinterpret_cast<HTREEITEM>(item);
  query.pszText = text.data();
  query.cchTextMax = static_cast<int>(text.size());
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query), SMTO_NORMAL, 5000,
                        &ignored);
  // Builds the string from the zero-terminated buffer, so only the text up to the first null is
  // returned.
  return text.data();
}

// Looks the control up by id under `window`, so page controls need the page handle and window
// buttons the settings handle.
bool Enabled(HWND window, int id) { return ::IsWindowEnabled(::GetDlgItem(window, id)) != FALSE; }

// Clicks check box `id` with the mouse and waits until it shows `checked`.
void ClickCheck(HWND page, int id, bool checked) {
  // As with OpenPage, the state is polled because the click is delivered asynchronously through
  // the input queue.
  ASSERT_TRUE(ClickAt(::GetDlgItem(page, id)));
  ASSERT_TRUE(WaitFor([&] { return Checked(page, id) == checked; }))
      << "check box " << id << " did not become " << checked;
}

// Fixture for every window test here: Run shows the window and hands it to a handler, and
// SaveOptionFile seeds the option file before the window reads it.
class SettingsWindowTest : public SettingsUiTest {
 protected:
  // Shows the settings window; `handler` works it on a watcher thread and
  // must close it. Fails when the window never appeared.
  void Run(const std::function<void(HWND)>& handler,
           const std::wstring& caption = kSettingCaption) {
    // The watcher waits for a dialog-class window with exactly this caption, so a test running the
    // Japanese table must pass the Japanese caption.
    WindowWatcher watcher(WindowQuery{std::wstring(kDialogClass), caption}, [&](HWND window) {
      ASSERT_TRUE(BringToFront(window));
      handler(window);
      // Runs after the handler whether it finished or stopped early on a failed ASSERT, which only
      // leaves the lambda; the window gets five seconds to go, and otherwise a failure is recorded
      // and CloseEverything is called on it.
      if (!WaitUntilDestroyed(window, std::chrono::seconds(5))) {
        ADD_FAILURE() << "the settings window was still open";
        CloseEverything(window);
      }
    });
    // A null owner is passed; app_ supplies the options, table and storage the window works on.
    EXPECT_TRUE(ShowSettingsWindow(nullptr, app_));
    // Finish reports whether the watcher ever matched a window; ASSERT_TRUE turns a window that
    // never appeared into a test failure.
    ASSERT_TRUE(watcher.Finish()) << "the settings window never appeared";
  }

  // Writes an option file with these values through the library.
  void SaveOptionFile(const Options& options) {
    // SaveOptions is handed a copy, so the caller's `options` stays exactly as given and can later
    // serve as the expected value; the record is encoded from those same values.
    Options scratch = options;
    OptionRecord record = EncodeOptions(options);
    SaveOptions(storage_, scratch, &record);
  }
};

// ---------------------------------------------------------------------------

TEST_F(SettingsWindowTest, OpensOnAdvancedWithEveryTextAndTheFileValues) {
  // Only these fields differ from the defaults, so the checks below on ConfirmOverwrite and
  // DeleteAfterEncrypt see default values: the first checked, the second not.
  Options stored = DefaultOptions();
  stored.OutputToPrivateDisk = 0;
  stored.DeleteAfterDecrypt = 1;
  stored.UseEncryptOutputFolder = 1;
  stored.EncryptOutputFolder = FolderField(u"C:\\Vault\\out");
  SaveOptionFile(stored);

  Run([&](HWND settings) {
    EXPECT_EQ(ChildText(settings, IDC_PAGE_ADVANCED), L"Advanced");
    EXPECT_EQ(ChildText(settings, IDC_PAGE_SAVE_PASSWORD), L"Save Password");
    EXPECT_EQ(ChildText(settings, IDC_PAGE_SETUP), L"Setup");
    EXPECT_EQ(ChildText(settings, IDCANCEL), L"Cancel");
    EXPECT_EQ(ChildText(settings, IDC_APPLY), L"Apply");
    EXPECT_TRUE(Enabled(settings, IDOK));
    EXPECT_TRUE(Enabled(settings, IDC_APPLY));
    // The window can be found before its first page exists, so the page is waited for before any
    // of its controls are read.
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    EXPECT_EQ(ChildText(page, IDC_PAGE_TITLE), L"Advanced");
    const std::pair<int, std::wstring> texts[] = {
        {IDC_CONFIRM_OVERWRITE, L"Confirm the overwrite when the same file exists"},
        {IDC_SELF_DECRYPT_DEFAULT, L"Output the encrypted file with Self-decryption(For Password)"},
        {IDC_DELETE_AFTER_ENCRYPT, L"Delete original files after encrypting"},
        {IDC_DELETE_AFTER_DECRYPT, L"Delete original files after decrypting"},
        {IDC_USE_ENCRYPT_FOLDER, L"Output the encrypted file to the specified directory"},
        {IDC_USE_DECRYPT_FOLDER, L"Output the decrypted file to the specified directory"},
        {IDC_OUTPUT_TO_PRIVATE_DISK,
         L"Output the encrypted/decrypted file to the Private Disk(E:)"},
    };
    // Streaming the id names the control whose text differs when an expectation fails.
    for (const auto& [id, text] : texts) EXPECT_EQ(ChildText(page, id), text) << id;
    EXPECT_TRUE(Checked(page, IDC_CONFIRM_OVERWRITE));
    EXPECT_FALSE(Checked(page, IDC_DELETE_AFTER_ENCRYPT));
    EXPECT_TRUE(Checked(page, IDC_DELETE_AFTER_DECRYPT));
    EXPECT_TRUE(Checked(page, IDC_USE_ENCRYPT_FOLDER));
    EXPECT_FALSE(Checked(page, IDC_OUTPUT_TO_PRIVATE_DISK));
    EXPECT_EQ(ChildText(page, IDC_ENCRYPT_FOLDER), L"C:\\Vault\\out");
    // The decryption folder was left at its default, so the edit is expected to be empty.
    EXPECT_EQ(ChildText(page, IDC_DECRYPT_FOLDER), L"");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
}

// What screen readers say for the window and each page, in the table's
// language: the picture buttons, the folder edits without a label of their
// own and their "..." buttons, the password fields named by their labels and
// the Setup page's icon included.
TEST_F(SettingsWindowTest, ScreenReadersHearEveryControlNamedInTheTablesLanguage) {
  // The window and every page are checked against lists of Spoken entries; entries with a third
  // text, such as the browse buttons, carry the sentence of the check box they belong to.
  struct Page {
    int button;
    std::wstring title;
    std::vector<Spoken> controls;
  };
  struct Case {
    int language;
    std::wstring caption;
    std::vector<Spoken> window;
    std::vector<Page> pages;
  };
  const std::wstring to_encrypt = L"Output the encrypted file to the specified directory";
  const std::wstring to_decrypt = L"Output the decrypted file to the specified directory";
  const std::wstring to_encrypt_ja = L"常に同じ場所へ暗号化ファイルを保存する。";
  const std::wstring to_decrypt_ja = L"常に同じ場所へ復号化ファイルを保存する。";
  // Case 0 is the English table and case 1 the Japanese one; the Japanese case lists fewer
  // controls, and its captions and titles replace the English ones.
  const Case cases[] = {
      {0,
       L"Setting",
       {{IDC_PAGE_ADVANCED, L"Advanced"},
        {IDC_PAGE_SAVE_PASSWORD, L"Save Password"},
        {IDC_PAGE_SETUP, L"Setup"},
        {IDOK, L"OK"},
        {IDC_APPLY, L"Apply"}},
       {{IDC_PAGE_ADVANCED,
         L"Advanced",
         {{IDC_CONFIRM_OVERWRITE, L"Confirm the overwrite when the same file exists"},
          {IDC_USE_ENCRYPT_FOLDER, to_encrypt},
          {IDC_ENCRYPT_FOLDER, to_encrypt},
          {IDC_BROWSE_ENCRYPT_FOLDER, L"Browse\u2026", to_encrypt},
          {IDC_DECRYPT_FOLDER, to_decrypt},
          {IDC_BROWSE_DECRYPT_FOLDER, L"Browse\u2026", to_decrypt}}},
        {IDC_PAGE_SAVE_PASSWORD,
         L"Save Password",
         {{IDC_SAVE_PASSWORD_SWITCH, L"Save password for encryptiong and decryption."},
          {IDC_SAVED_PASSWORD, L"Password"},
          {IDC_SAVED_CONFIRM, L"Confirm Password"}}},
        {IDC_PAGE_SETUP,
         L"Setup",
         {{IDC_SETUP_ICON, L"Tarnvault Icon(*.vqt)"}, {IDC_INSTALL_BUTTON, L"Install"}}}}},
      {1,
       L"設定",
       {{IDC_PAGE_ADVANCED, L"詳細設定"}, {IDC_PAGE_SETUP, L"セットアップ"}},
       {{IDC_PAGE_ADVANCED,
         L"詳細設定",
         {{IDC_ENCRYPT_FOLDER, to_encrypt_ja},
          {IDC_BROWSE_ENCRYPT_FOLDER, L"参照\u2026", to_encrypt_ja},
          {IDC_DECRYPT_FOLDER, to_decrypt_ja},
          {IDC_BROWSE_DECRYPT_FOLDER, L"参照\u2026", to_decrypt_ja}}},
        {IDC_PAGE_SAVE_PASSWORD,
         L"パスワード記憶",
         {{IDC_SAVED_PASSWORD, L"パスワード"}, {IDC_SAVED_CONFIRM, L"確認入力"}}},
        {IDC_PAGE_SETUP, L"セットアップ", {{IDC_SETUP_ICON, L"Tarnvault アイコン(*.vqt)"}}}}},
  };
  // Holds COM on the test thread for the whole loop; the handler runs on the watcher's thread and
  // so makes its own apartment there.
  const ComApartment com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The language is set before Run so the window is built from that table, and the table's
    // caption is passed so the watcher finds the window under its localized title.
    table_.SetLanguage(c.language);
    Run(
        [&](HWND settings) {
          const ComApartment reader;
          ExpectSpoken(settings, c.window);
          for (const Page& page : c.pages) {
            // Each page is opened with the mouse before its controls are read, so the check also
            // covers the page buttons switching pages in that language.
            OpenPage(settings, page.button, page.title);
            ExpectSpoken(CurrentPage(settings), page.controls);
          }
          ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
        },
        c.caption);
  }
}

TEST_F(SettingsWindowTest, PageButtonsShowOnePageAndSwitchingDropsUnsavedChanges) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    // With no option file present, the window opens on the Advanced page filled with defaults.
    HWND advanced = CurrentPage(settings);
    ClickCheck(advanced, IDC_DELETE_AFTER_ENCRYPT, true);
    // Advanced again: the same page with the change still in it. The second
    // check box is clicked after it, so once it shows, the click on the
    // page button has been handled.
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_PAGE_ADVANCED)));
    ClickCheck(advanced, IDC_DELETE_AFTER_DECRYPT, true);
    // The same handle proves the Advanced button on the Advanced page did not rebuild the page.
    EXPECT_EQ(CurrentPage(settings), advanced);
    EXPECT_TRUE(Checked(advanced, IDC_DELETE_AFTER_ENCRYPT));

    OpenPage(settings, IDC_PAGE_SETUP, L"Setup");
    // Switching pages destroys the old page window instead of hiding it, so its handle is no
    // longer a window.
    EXPECT_FALSE(::IsWindow(advanced)) << "the old page was not destroyed";
    // The Setup page has nothing to save, so OK and Apply are disabled while it is shown and only
    // Cancel stays enabled.
    EXPECT_FALSE(Enabled(settings, IDOK));
    EXPECT_FALSE(Enabled(settings, IDC_APPLY));
    EXPECT_TRUE(Enabled(settings, IDCANCEL));

    OpenPage(settings, IDC_PAGE_ADVANCED, L"Advanced");
    HWND reloaded = CurrentPage(settings);
    // The page is rebuilt from the stored options, and since nothing was saved the defaults show:
    // both delete switches off, despite the earlier clicks.
    EXPECT_FALSE(Checked(reloaded, IDC_DELETE_AFTER_ENCRYPT)) << "unsaved change survived";
    EXPECT_FALSE(Checked(reloaded, IDC_DELETE_AFTER_DECRYPT));
    EXPECT_TRUE(Enabled(settings, IDOK));

    // Save Password is a page that saves, so OK and Apply come back on.
    OpenPage(settings, IDC_PAGE_SAVE_PASSWORD, L"Save Password");
    EXPECT_TRUE(Enabled(settings, IDOK));
    EXPECT_TRUE(Enabled(settings, IDC_APPLY));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
  // Cancel writes nothing, so no option file exists after the window closes.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile(kOptionFileName))) << "Cancel saved";
}

TEST_F(SettingsWindowTest, PrivateDiskSwitchClearsAndLocksTheFolderSwitches) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    // A first start: the private disk is on.
    EXPECT_TRUE(Checked(page, IDC_OUTPUT_TO_PRIVATE_DISK));
    // While the private disk switch is on, both folder switches are kept unchecked and disabled.
    for (int id : {IDC_USE_ENCRYPT_FOLDER, IDC_USE_DECRYPT_FOLDER}) {
      EXPECT_FALSE(Enabled(page, id)) << id;
      EXPECT_FALSE(Checked(page, id)) << id;
    }
    // Turning the private disk off enables the two folder switches but leaves them unchecked; each
    // is then checked by a click.
    ClickCheck(page, IDC_OUTPUT_TO_PRIVATE_DISK, false);
    for (int id : {IDC_USE_ENCRYPT_FOLDER, IDC_USE_DECRYPT_FOLDER}) {
      EXPECT_TRUE(Enabled(page, id)) << id;
      EXPECT_FALSE(Checked(page, id)) << id;
      ClickCheck(page, id, true);
    }
    // Turning it back on both clears and disables the switches checked a moment ago.
    ClickCheck(page, IDC_OUTPUT_TO_PRIVATE_DISK, true);
    for (int id : {IDC_USE_ENCRYPT_FOLDER, IDC_USE_DECRYPT_FOLDER}) {
      EXPECT_FALSE(Enabled(page, id)) << id;
      EXPECT_FALSE(Checked(page, id)) << id;
    }
    // The folders themselves stay reachable.
    for (int id : {IDC_ENCRYPT_FOLDER, IDC_BROWSE_ENCRYPT_FOLDER, IDC_DECRYPT_FOLDER,
                   IDC_BROWSE_DECRYPT_FOLDER}) {
      EXPECT_TRUE(Enabled(page, id)) << id;
    }
    // OK saves the page, so the file below shows the private disk on and both folder switches off.
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  const Options saved = OptionsOnDisk();
  EXPECT_EQ(saved.OutputToPrivateDisk, 1);
  EXPECT_EQ(saved.UseEncryptOutputFolder, 0);
  EXPECT_EQ(saved.UseDecryptOutputFolder, 0);
}

TEST_F(SettingsWindowTest, FolderEditsRefuseTypingAndEveryKindOfPaste) {
  // A stored folder, so the edit starts with text that every typed or pasted attempt below would
  // have to change.
  Options stored = DefaultOptions();
  stored.OutputToPrivateDisk = 0;
  stored.UseEncryptOutputFolder = 1;
  stored.EncryptOutputFolder = FolderField(u"C:\\Keep");
  SaveOptionFile(stored);
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    HWND edit = ::GetDlgItem(page, IDC_ENCRYPT_FOLDER);
    // The clipboard holds a different folder, so a paste that got through would show up in the
    // edit.
    ASSERT_TRUE(PutOnClipboard(L"D:\\Elsewhere"));
    ASSERT_TRUE(FocusControl(settings, edit));
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    // Typed over a whole selection: any accepted character would replace the folder text.
    ASSERT_TRUE(TypeKeys(L"abc"));
    // Ctrl+V and Shift+Insert are the two keyboard paste shortcuts; both are tried.
    ASSERT_TRUE(PressKeys({VK_CONTROL, 'V'}));
    ASSERT_TRUE(PressKeys({VK_SHIFT, VK_INSERT}));
    // The context menu's Paste (Shift+F10, then P; Escape if it is greyed).
    ASSERT_TRUE(PressKeys({VK_SHIFT, VK_F10}));
    ASSERT_TRUE(PressKeys({'P'}));
    ASSERT_TRUE(PressKeys({VK_ESCAPE}));
    // WM_PASTE sent straight to the edit covers a paste that bypasses keys and menu alike.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(edit, WM_PASTE, 0, 0, SMTO_NORMAL, 5000, &ignored);
    // Tab moves on once every key before it has been handled.
    ASSERT_TRUE(PressKeys({VK_TAB}));
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow(settings) != edit; }));
    // After typing, both shortcuts, the context menu and WM_PASTE, the folder is still unchanged.
    EXPECT_EQ(ChildText(page, IDC_ENCRYPT_FOLDER), L"C:\\Keep");

    // Delete still empties it.
    ASSERT_TRUE(FocusControl(settings, edit));
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    // Delete on a whole selection clears the edit, so the field can still be emptied without a
    // picker.
    ASSERT_TRUE(PressKeys({VK_DELETE}));
    EXPECT_TRUE(WaitFor([&] { return ChildText(page, IDC_ENCRYPT_FOLDER) == L""; }));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  // OK saved the emptied edit as an empty folder in the file.
  EXPECT_EQ(std::u16string(OptionsOnDisk().EncryptOutputFolder.data()), u"");
}

TEST_F(SettingsWindowTest, FolderPickerSetsTheFolderAndCancelKeepsIt) {
  // A real folder under the scratch directory, so the picker can open on it and return its full
  // path.
  const std::filesystem::path chosen = scratch_ / "Chosen output";
  std::filesystem::create_directories(chosen);
  Options stored = DefaultOptions();
  stored.OutputToPrivateDisk = 0;
  stored.UseDecryptOutputFolder = 1;
  // Only the decryption folder is stored; the cancelled picker below must leave it as it is.
  stored.DecryptOutputFolder = FolderField(u"C:\\Before");
  SaveOptionFile(stored);
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    // The picker of the encryption folder: a folder chosen in it.
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_BROWSE_ENCRYPT_FOLDER)));
    // The picker is a separate dialog owned by the settings window, found as a dialog other than
    // the settings window itself.
    HWND picker = WaitForOtherDialog(settings);
    ASSERT_NE(picker, nullptr) << "no folder picker";
    // Opened on the folder, then the user steps up and back down to it in
    // the tree and confirms with Enter.
    const std::wstring target = chosen.wstring();
    // The tree view inside the picker is used both to read the selection and to take the arrow
    // keys.
    HWND tree = ::FindWindowExW(picker, nullptr, WC_TREEVIEWW, nullptr);
    ASSERT_NE(tree, nullptr);
    // Asked again until it holds: the browser may still be filling its tree.
    ASSERT_TRUE(WaitFor([&] {
      // BFFM_SETSELECTIONW with TRUE takes the path as a string; it is resent on each poll until
      // the tree shows the target's name.
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutW(picker, BFFM_SETSELECTIONW, TRUE,
                            reinterpret_cast<LPARAM>(target.c_str()), SMTO_NORMAL, 5000, &ignored);
      return TreeSelection(tree) == L"Chosen output";
    }));
    // The tree gets the focus so the arrow keys and Enter below reach it.
    ASSERT_TRUE(FocusControl(picker, tree));
    // Stepping up to another item and back down makes the final selection one made by the user's
    // keys in the tree rather than by the message alone.
    ASSERT_TRUE(PressKeys({VK_UP}));
    ASSERT_TRUE(WaitFor([&] { return TreeSelection(tree) != L"Chosen output"; }));
    ASSERT_TRUE(PressKeys({VK_DOWN}));
    ASSERT_TRUE(WaitFor([&] { return TreeSelection(tree) == L"Chosen output"; }));
    ASSERT_TRUE(PressKeys({VK_RETURN}));
    // Enter confirms the picker, which then closes; the folder it returned should appear in the
    // edit.
    ASSERT_TRUE(WaitUntilDestroyed(picker));
    // On failure the edit's actual text is printed, so a wrong path shows what the picker handed
    // back.
    EXPECT_TRUE(WaitFor([&] { return ChildText(page, IDC_ENCRYPT_FOLDER) == target; }))
        << ::testing::PrintToString(ChildText(page, IDC_ENCRYPT_FOLDER).value_or(L""));

    // The picker of the decryption folder, cancelled.
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_BROWSE_DECRYPT_FOLDER)));
    picker = WaitForOtherDialog(settings);
    ASSERT_NE(picker, nullptr) << "no folder picker";
    // Cancel is pressed on the picker directly; the decryption folder must keep its stored value.
    ASSERT_TRUE(PressButton(picker, IDCANCEL));
    ASSERT_TRUE(WaitUntilDestroyed(picker));
    EXPECT_EQ(ChildText(page, IDC_DECRYPT_FOLDER), L"C:\\Before");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  const Options saved = OptionsOnDisk();
  // Compared as paths so that separators are matched the way std::filesystem compares them rather
  // than character by character.
  EXPECT_EQ(std::filesystem::path(std::u16string(saved.EncryptOutputFolder.data())), chosen);
  EXPECT_EQ(std::u16string(saved.DecryptOutputFolder.data()), u"C:\\Before");
}

TEST_F(SettingsWindowTest, OkSavesTheAdvancedPageCarryingReservedFieldsAndUpdatesTheOptions) {
  Options stored = DefaultOptions();
  // Fields the page never shows hold distinctive values; the expected file below keeps them, so
  // saving must carry them over from the loaded record.
  stored.Reserved12 = 0x11223344;
  stored.Reserved1080 = 7;
  stored.OutputToPrivateDisk = 0;
  stored.SelfDecryptDefault = 1;
  stored.UseDecryptOutputFolder = 1;
  stored.DecryptOutputFolder = FolderField(u"C:\\Plain");
  SaveOptionFile(stored);
  // The program's in-memory options start different from the file, so the later check proves OK
  // copied the saved values back into app_.
  app_.options = DefaultOptions();  // what the program held before
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    ClickCheck(page, IDC_SELF_DECRYPT_DEFAULT, false);
    ClickCheck(page, IDC_USE_DECRYPT_FOLDER, false);
    ClickCheck(page, IDC_CONFIRM_OVERWRITE, false);
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  // Expected is the stored file with only the three unchecked switches turned off.
  Options expected = stored;
  expected.SelfDecryptDefault = 0;
  expected.UseDecryptOutputFolder = 0;
  expected.ConfirmOverwrite = 0;
  // The folder stays in the file with its switch off, so switching it on
  // again brings it back.
  EXPECT_EQ(OptionsOnDisk(), expected);
  // OK also hands the saved options to the program, not just to the file.
  EXPECT_EQ(app_.options, expected) << "the program still held the old options";
  // The option file is written as a hidden file.
  EXPECT_TRUE(storage_.IsHidden(kOptionFileName));
}

TEST_F(SettingsWindowTest, ApplySavesStaysOpenAndConfirmsEverySaveAttempt) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    ClickCheck(CurrentPage(settings), IDC_DELETE_AFTER_ENCRYPT, true);
    // Apply saves and then reports success in an information box, which ExpectBox reads and
    // answers.
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_APPLY)));
    ExpectBox(settings, L"Message", L"設定を適用しました。", IDI_INFORMATION);
    // Apply, unlike OK, leaves the settings window open.
    EXPECT_TRUE(::IsWindow(settings));
    EXPECT_EQ(OptionsOnDisk().DeleteAfterEncrypt, 1);

    // A save the page refuses is still confirmed, after the refusal.
    OpenPage(settings, IDC_PAGE_SAVE_PASSWORD, L"Save Password");
    ClickCheck(CurrentPage(settings), IDC_SAVE_PASSWORD_SWITCH, true);
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_APPLY)));
    // The Save Password page refuses an empty password with a warning, and the success box still
    // follows it.
    ExpectBox(settings, L"Message", L"Please type Password%d", IDI_WARNING);
    ExpectBox(settings, L"Message", L"設定を適用しました。", IDI_INFORMATION);
    EXPECT_TRUE(::IsWindow(settings));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
  // The refused save wrote no password file, and Cancel closed without saving one.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile(kSavedPasswordFileName)));
}

TEST_F(SettingsWindowTest, EscapeEnterAndAltNeverCloseTheWindow) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    HWND page = CurrentPage(settings);
    ClickCheck(page, IDC_DELETE_AFTER_ENCRYPT, true);
    // On the window: focus on a page button; Tab afterwards shows that the
    // keys before it were handled.
    HWND button = ::GetDlgItem(settings, IDC_PAGE_ADVANCED);
    ASSERT_TRUE(FocusControl(settings, button));
    // Escape, Enter and Alt are pressed one by one with focus on a window button; none of them may
    // close the window or start a save.
    for (WORD key : {WORD{VK_ESCAPE}, WORD{VK_RETURN}, WORD{VK_MENU}}) {
      ASSERT_TRUE(PressKeys({key}));
    }
    ASSERT_TRUE(PressKeys({VK_TAB}));
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow(settings) != button; }))
        << "Tab did not move on: the window is in menu mode or gone";
    // Tab moving on shows all three keys were handled without closing the window, and that Alt
    // left no menu mode behind.
    EXPECT_TRUE(::IsWindow(settings));

    // On a page: focus on a check box; Space afterwards flips it.
    HWND check = ::GetDlgItem(page, IDC_CONFIRM_OVERWRITE);
    // The same three keys again, now with focus inside a page.
    ASSERT_TRUE(FocusControl(settings, check));
    for (WORD key : {WORD{VK_ESCAPE}, WORD{VK_RETURN}, WORD{VK_MENU}}) {
      ASSERT_TRUE(PressKeys({key}));
    }
    ASSERT_TRUE(PressKeys({VK_SPACE}));
    // Space flipping the check box shows the keys before it reached the page and were handled
    // there.
    EXPECT_TRUE(WaitFor([&] { return !Checked(page, IDC_CONFIRM_OVERWRITE); }));
    EXPECT_TRUE(::IsWindow(settings));
    // No message box appeared, so none of the keys triggered a save attempt.
    EXPECT_TRUE(NoOtherDialogFor(settings, std::chrono::milliseconds(300)));

    // The close box is Cancel.
    ::PostMessageW(settings, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  // None of the keys, nor the close box, saved: no option file exists.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile(kOptionFileName))) << "a key saved";
}

// Every control that Tab should reach: visible, enabled tab stops of the
// window and of the page in its frame.
std::vector<HWND> TabStops(HWND settings) {
  // EnumChildWindows visits every descendant, so the page's controls inside the frame are
  // collected along with the window's own.
  std::vector<HWND> stops;
  ::EnumChildWindows(
      settings,
      [](HWND child, LPARAM param) -> BOOL {
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        // Only visible and enabled tab stops count, matching what Tab can actually land on.
        if ((style & WS_TABSTOP) != 0 && ::IsWindowVisible(child) && ::IsWindowEnabled(child)) {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&stops));
  // Sorted by handle so the list can be compared with the sorted list of controls Tab reached, as
  // a set.
  std::sort(stops.begin(), stops.end());
  return stops;
}

TEST_F(SettingsWindowTest, TheKeyboardAloneReachesEveryControlShowsWhereItIsAndSaves) {
  // Starting from a saved default file, so the expected result below is the defaults with one
  // switch changed.
  SaveOptionFile(DefaultOptions());
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    ::SetCursorPos(0, 0);  // no hovering picture in the way
    HWND page = CurrentPage(settings);

    // Tab goes round every control of the window and of the page, and
    // each picture button shows that it has the focus.
    std::vector<HWND> reached;
    HWND focus = FocusedWindow(settings);
    // Bounded at forty presses so a Tab order that never cycles still ends; the loop breaks as
    // soon as focus lands on a control already reached, one full round.
    for (int presses = 0; presses < 40; ++presses) {
      const HWND before = focus;
      std::vector<COLORREF> focused_look;
      // Only the three page buttons are drawn as pictures; for them the screen is sampled while
      // they hold focus and again after focus leaves.
      const bool picture = ::GetDlgCtrlID(before) == IDC_PAGE_ADVANCED ||
                           ::GetDlgCtrlID(before) == IDC_PAGE_SAVE_PASSWORD ||
                           ::GetDlgCtrlID(before) == IDC_PAGE_SETUP;
      if (picture) {
        ::Sleep(200);  // drawn by now
        focused_look = ScreenPixels(before);
      }
      ASSERT_TRUE(PressKeys({VK_TAB}));
      // Tab must move the focus every time; staying put would mean a control traps the keyboard.
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow(settings) != before; }))
          << "Tab stayed on control " << ::GetDlgCtrlID(before);
      focus = FocusedWindow(settings);
      if (picture) {
        ::Sleep(200);
        // The pixels with focus differ from those without, so each picture button visibly shows
        // focus.
        EXPECT_NE(ScreenPixels(before), focused_look)
            << "page button " << ::GetDlgCtrlID(before) << " looked the same with the focus";
      }
      if (std::find(reached.begin(), reached.end(), focus) != reached.end()) break;
      reached.push_back(focus);
    }
    std::sort(reached.begin(), reached.end());
    // The controls reached must be exactly the visible, enabled tab stops: none skipped and none
    // outside the window.
    EXPECT_EQ(reached, TabStops(settings)) << "Tab missed a control or left the window";

    // Space on a page button opens its page, and Shift+Tab walks back.
    ASSERT_TRUE(FocusedWindow(settings) != nullptr);
    // Shift+Tab walks backwards until the Save Password button holds focus, whatever control the
    // first round ended on.
    while (::GetDlgCtrlID(FocusedWindow(settings)) != IDC_PAGE_SAVE_PASSWORD) {
      const HWND before = FocusedWindow(settings);
      ASSERT_TRUE(PressKeys({VK_SHIFT, VK_TAB}));
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow(settings) != before; }));
    }
    ASSERT_TRUE(PressKeys({VK_SPACE}));
    ASSERT_TRUE(WaitFor([&] { return PageTitle(settings) == L"Save Password"; }));
    // One Shift+Tab from Save Password reaches Advanced, so Advanced comes directly before it in
    // tab order.
    ASSERT_TRUE(PressKeys({VK_SHIFT, VK_TAB}));  // back onto the first button
    ASSERT_TRUE(
        WaitFor([&] { return ::GetDlgCtrlID(FocusedWindow(settings)) == IDC_PAGE_ADVANCED; }));
    ASSERT_TRUE(PressKeys({VK_SPACE}));
    ASSERT_TRUE(WaitFor([&] { return PageTitle(settings) == L"Advanced"; }));
    // Space rebuilt the Advanced page, so its new handle is taken before its controls are used.
    page = CurrentPage(settings);

    // A switch flipped with Space, then OK reached by Tab and pressed with
    // Space saves it.
    while (FocusedWindow(settings) != ::GetDlgItem(page, IDC_DELETE_AFTER_ENCRYPT)) {
      const HWND before = FocusedWindow(settings);
      ASSERT_TRUE(PressKeys({VK_TAB}));
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow(settings) != before; }));
    }
    ASSERT_TRUE(PressKeys({VK_SPACE}));
    ASSERT_TRUE(WaitFor([&] { return Checked(page, IDC_DELETE_AFTER_ENCRYPT); }));
    // Tab on until OK has focus; Space on OK saves and closes the window.
    while (FocusedWindow(settings) != ::GetDlgItem(settings, IDOK)) {
      const HWND before = FocusedWindow(settings);
      ASSERT_TRUE(PressKeys({VK_TAB}));
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow(settings) != before; }));
    }
    ASSERT_TRUE(PressKeys({VK_SPACE}));
  });
  // Only the switch flipped by keyboard differs from the defaults.
  Options expected = DefaultOptions();
  expected.DeleteAfterEncrypt = 1;
  EXPECT_EQ(OptionsOnDisk(), expected);
}

TEST_F(SettingsWindowTest, SavePasswordPageFollowsItsSwitchAndChecksInOrder) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    OpenPage(settings, IDC_PAGE_SAVE_PASSWORD, L"Save Password");
    HWND page = CurrentPage(settings);
    EXPECT_EQ(ChildText(page, IDC_SAVE_PASSWORD_SWITCH),
              L"Save password for encryptiong and decryption.");
    EXPECT_EQ(ChildText(page, IDC_SAVED_PASSWORD_LABEL), L"Password");
    EXPECT_EQ(ChildText(page, IDC_SAVED_CONFIRM_LABEL), L"Confirm Password");
    // The labels and fields that follow the switch: disabled while it is off, enabled while it is
    // on.
    const int followers[] = {IDC_SAVED_PASSWORD_LABEL, IDC_SAVED_PASSWORD, IDC_SAVED_CONFIRM_LABEL,
                             IDC_SAVED_CONFIRM};
    EXPECT_FALSE(Checked(page, IDC_SAVE_PASSWORD_SWITCH));
    for (int id : followers) EXPECT_FALSE(Enabled(page, id)) << id;
    ClickCheck(page, IDC_SAVE_PASSWORD_SWITCH, true);
    for (int id : followers) EXPECT_TRUE(Enabled(page, id)) << id;
    HWND password = ::GetDlgItem(page, IDC_SAVED_PASSWORD);
    // Turning the switch on moves the focus into the password field.
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow(settings) == password; }));

    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
    // OK with both fields empty is refused with a warning, and the window stays open.
    ExpectBox(settings, L"Message", L"Please type Password%d", IDI_WARNING);
    // A confirmation typed alone is a mismatch, as in the encryption dialog.
    SetChildText(page, IDC_SAVED_CONFIRM, L"sesame");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
    ExpectBox(settings, L"Message",
              L"The passwords you typed do not match. Type the new password in both text boxes.",
              IDI_WARNING);
    SetChildText(page, IDC_SAVED_CONFIRM, L"");
    ASSERT_TRUE(FocusControl(settings, password));
    // Both fields are typed with keys, each after focusing it, so they differ by their last
    // character.
    ASSERT_TRUE(TypeKeys(L"sesame1"));
    ASSERT_TRUE(FocusControl(settings, ::GetDlgItem(page, IDC_SAVED_CONFIRM)));
    ASSERT_TRUE(TypeKeys(L"sesame2"));
    // The wait makes sure all typed keys landed before OK is clicked.
    ASSERT_TRUE(WaitFor([&] { return ChildText(page, IDC_SAVED_CONFIRM) == L"sesame2"; }));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
    ExpectBox(settings, L"Message",
              L"The passwords you typed do not match. Type the new password in both text boxes.",
              IDI_WARNING);
    // Matching, but not all ASCII.
    SetChildText(page, IDC_SAVED_PASSWORD, L"sesame\u00e9");
    SetChildText(page, IDC_SAVED_CONFIRM, L"sesame\u00e9");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
    ExpectBox(settings, L"Message", L"パスワードは半角英数字・記号で入力してください。",
              IDI_WARNING);
    // All four refusals left the window open.
    EXPECT_TRUE(::IsWindow(settings));

    // A password longer than 64 characters is cut by the field.
    SetChildText(page, IDC_SAVED_PASSWORD, L"");
    SetChildText(page, IDC_SAVED_CONFIRM, L"");
    ASSERT_TRUE(FocusControl(settings, password));
    // Seventy characters, more than the field takes, typed into both fields.
    const std::wstring long_password(70, L'k');
    ASSERT_TRUE(TypeKeys(long_password));
    ASSERT_TRUE(FocusControl(settings, ::GetDlgItem(page, IDC_SAVED_CONFIRM)));
    ASSERT_TRUE(TypeKeys(long_password));
    // The field stops accepting keys at kMaxSavedPasswordLength, so both end up holding that many
    // characters.
    ASSERT_TRUE(WaitFor([&] {
      return ChildText(page, IDC_SAVED_CONFIRM) == std::wstring(kMaxSavedPasswordLength, L'k');
    }));
    EXPECT_EQ(ChildText(page, IDC_SAVED_PASSWORD), std::wstring(kMaxSavedPasswordLength, L'k'));
    // Pasted, it is refused whole rather than cut where the user cannot
    // see it.
    ASSERT_TRUE(PutOnClipboard(std::wstring(65, L'p')));
    SetChildText(page, IDC_SAVED_CONFIRM, L"");
    ASSERT_TRUE(FocusControl(settings, ::GetDlgItem(page, IDC_SAVED_CONFIRM)));
    ASSERT_TRUE(PressKeys({VK_CONTROL, 'V'}));
    // The typed z lands after the paste was handled; the field then holding only z shows the paste
    // added nothing.
    ASSERT_TRUE(TypeKeys(L"z"));
    EXPECT_TRUE(WaitFor([&] { return ChildText(page, IDC_SAVED_CONFIRM) == L"z"; }));
    // Back to a matching full-length value, so OK now succeeds and closes the window.
    SetChildText(page, IDC_SAVED_CONFIRM, std::wstring(kMaxSavedPasswordLength, L'k'));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  // The file holds the switch as 1 and the sixty-four characters, and is hidden.
  EXPECT_EQ(PasswordOnDisk(),
            (std::pair<std::int32_t, std::u16string>{1, std::u16string(64, u'k')}));
  EXPECT_TRUE(storage_.IsHidden(kSavedPasswordFileName));
}

TEST_F(SettingsWindowTest, SavedPasswordShowsAgainAndSwitchingOffAlwaysSavesAndForgetsIt) {
  // A saved password with the switch on, so the page opens with it shown in both fields.
  WriteSavedPassword(storage_, 1, u"kept secret");
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    OpenPage(settings, IDC_PAGE_SAVE_PASSWORD, L"Save Password");
    HWND page = CurrentPage(settings);
    EXPECT_TRUE(Checked(page, IDC_SAVE_PASSWORD_SWITCH));
    EXPECT_EQ(ChildText(page, IDC_SAVED_PASSWORD), L"kept secret");
    EXPECT_EQ(ChildText(page, IDC_SAVED_CONFIRM), L"kept secret");
    // Whatever the fields hold, off saves.
    SetChildText(page, IDC_SAVED_CONFIRM, L"sesame\u00e9");
    ClickCheck(page, IDC_SAVE_PASSWORD_SWITCH, false);
    // Turning the switch off disables the password field again.
    EXPECT_FALSE(Enabled(page, IDC_SAVED_PASSWORD));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  // With the switch off, OK saved and the file keeps the switch as 0 and an empty password.
  EXPECT_EQ(PasswordOnDisk(), (std::pair<std::int32_t, std::u16string>{0, u""}));
}

TEST_F(SettingsWindowTest, SettingsFilesThatAreReadOnlyOrCannotBeWritten) {
  Options stored = DefaultOptions();
  SaveOptionFile(stored);
  const std::wstring option_file = SettingsFile(kOptionFileName).wstring();
  // A read-only, hidden option file: saving must still replace it and keep it hidden.
  ASSERT_TRUE(
      ::SetFileAttributesW(option_file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Something that is no file where the password file belongs.
  std::filesystem::create_directories(SettingsFile(kSavedPasswordFileName));
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    ClickCheck(CurrentPage(settings), IDC_DELETE_AFTER_DECRYPT, true);
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_APPLY)));
    // Apply succeeded despite the read-only attribute, so the information box appears.
    ExpectBox(settings, L"Message", L"設定を適用しました。", IDI_INFORMATION);

    OpenPage(settings, IDC_PAGE_SAVE_PASSWORD, L"Save Password");
    HWND page = CurrentPage(settings);
    // The password fields are filled directly with a valid, matching value, so only the write
    // itself can fail.
    ClickCheck(page, IDC_SAVE_PASSWORD_SWITCH, true);
    SetChildText(page, IDC_SAVED_PASSWORD, L"abc");
    SetChildText(page, IDC_SAVED_CONFIRM, L"abc");
    // The failed write has been reported (here: recorded) and counts as a
    // save, so OK closes.
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDOK)));
  });
  // The setting changed by Apply reached the read-only file.
  EXPECT_EQ(OptionsOnDisk().DeleteAfterDecrypt, 1) << "the read-only file was not replaced";
  const DWORD attributes = ::GetFileAttributesW(option_file.c_str());
  // Replacing the file kept its hidden attribute.
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U);
  const auto errors = FileErrors();
  // Reading it when the page opened and writing it on OK, each reported.
  ASSERT_EQ(errors.size(), 2U);
  // Each recorded error names the password file's path.
  for (const auto& [path, error] : errors) EXPECT_EQ(path, SettingsFile(kSavedPasswordFileName));
}

// ---------------------------------------------------------------------------
// Setup page

TEST_F(SettingsWindowTest, SetupPageInstallsAndUninstallsAndRelabelsItsButton) {
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    OpenPage(settings, IDC_PAGE_SETUP, L"Setup");
    HWND page = CurrentPage(settings);
    EXPECT_EQ(ChildText(page, IDC_ICON_LABEL), L"Tarnvault Icon(*.vqt)");
    EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), L"Install");
    // The icon folder already exists when the Setup page is shown.
    EXPECT_TRUE(std::filesystem::is_directory(IconFolder()));

    // Install shows an information box, and the button then reads Uninstall.
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
    ExpectBox(settings, L"Message", L"The icon has been installed.", IDI_INFORMATION);
    EXPECT_TRUE(WaitFor([&] { return ChildText(page, IDC_INSTALL_BUTTON) == L"Uninstall"; }));

    // The same button now uninstalls and goes back to reading Install.
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
    ExpectBox(settings, L"Message", L"The icon has been uninstalled.", IDI_INFORMATION);
    EXPECT_TRUE(WaitFor([&] { return ChildText(page, IDC_INSTALL_BUTTON) == L"Install"; }));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
  // FakeRegistrar recorded each run: install first, then remove, both with the program copied into
  // the icon folder.
  const auto runs = registrar_.runs();
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0], std::make_pair(MarksetterAction::kInstall, IconProgramPath()));
  EXPECT_EQ(runs[1], std::make_pair(MarksetterAction::kRemove, IconProgramPath()));
  // The forwarder copy is the embedded program, byte for byte; nothing else
  // is left in its folder.
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_FORWARDER_PROGRAM), L"SFX_EXE");
  ASSERT_NE(found, nullptr);
  const auto* data =
      static_cast<const std::uint8_t*>(::LockResource(::LoadResource(nullptr, found)));
  EXPECT_EQ(ReadBytes(IconProgramPath()), Bytes(data, data + ::SizeofResource(nullptr, found)));
  // After install and uninstall, only the copied program is in the icon folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(IconFolder()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SettingsWindowTest, SetupPageActsOnTheRegistrationAsItIsNow) {
  // Registered before the window opens, so the page shows Uninstall.
  registrar_.SetInstalled(true, IconProgramPath());
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    OpenPage(settings, IDC_PAGE_SETUP, L"Setup");
    HWND page = CurrentPage(settings);
    EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), L"Uninstall");
    // Removed behind the page's back: the button installs.
    registrar_.SetInstalled(false, L"");
    ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
    ExpectBox(settings, L"Message", L"The icon has been installed.", IDI_INFORMATION);
    // After installing, the button reads Uninstall, as the registration is now.
    EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), L"Uninstall");
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
  // Exactly one run happened, and it installed.
  ASSERT_EQ(registrar_.runs().size(), 1U);
  EXPECT_EQ(registrar_.runs()[0].first, MarksetterAction::kInstall);
}

TEST_F(SettingsWindowTest, SetupPageReportsEachFailure) {
  struct Case {
    const char* what;
    bool installed_before;
    MarksetterBehaviour behaviour;
    DWORD start_error;
    // Boxes in order: caption, text (a status box: part of its text).
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    std::wstring label_after;
  };
  const std::wstring marksetter = L"C:\\Tools\\Marksetter.exe";
  // Each case sets whether the icon is registered, how the fake registrar behaves and the start
  // error; boxes lists the expected message boxes in order, and label_after is the button's text
  // at the end.
  const Case cases[] = {
      {"install changes nothing",
       false,
       MarksetterBehaviour::kNoEffect,
       0,
       {{L"Error", L"Failed to install the icon."}},
       L"Install"},
      {"uninstall changes nothing",
       true,
       MarksetterBehaviour::kNoEffect,
       0,
       {{L"Error", L"Failed to uninstall the icon."}},
       L"Uninstall"},
      {"Marksetter cannot start",
       false,
       MarksetterBehaviour::kStartFails,
       ERROR_FILE_NOT_FOUND,
       {{marksetter, L"Win32API Error Code (2)"}, {L"Error", L"Failed to install the icon."}},
       L"Install"},
      {"the user refuses Marksetter",
       true,
       MarksetterBehaviour::kStartFails,
       ERROR_CANCELLED,
       {},
       L"Uninstall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the registrar afresh before its own window is opened.
    registrar_.SetInstalled(c.installed_before, IconProgramPath());
    registrar_.SetBehaviour(c.behaviour, c.start_error);
    Run([&](HWND settings) {
      ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
      OpenPage(settings, IDC_PAGE_SETUP, L"Setup");
      HWND page = CurrentPage(settings);
      ASSERT_TRUE(ClickAt(::GetDlgItem(page, IDC_INSTALL_BUTTON)));
      for (const auto& [caption, text] : c.boxes) {
        // Each expected box is answered in turn; its caption must match and its text must contain
        // the expected part.
        const std::optional<SeenBox> box = AnswerBox(settings);
        ASSERT_TRUE(box.has_value()) << ::testing::PrintToString(text);
        EXPECT_EQ(box->caption, caption);
        EXPECT_NE(box->text.find(text), std::wstring::npos) << ::testing::PrintToString(box->text);
      }
      // After the expected boxes, no further box appears.
      EXPECT_TRUE(NoOtherDialogFor(settings));
      // A failed or refused action leaves the button with its earlier label.
      EXPECT_EQ(ChildText(page, IDC_INSTALL_BUTTON), c.label_after);
      ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
    });
  }
}

TEST_F(SettingsWindowTest, ForwarderCopyThatCannotBeWrittenLeavesTheOldOneAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> block;
    std::function<void(const std::filesystem::path&)> check;
  };
  // Declared outside the cases so the open handle stays alive from the blocking step until the
  // check closes it.
  UniqueFileHandle held;
  const Case cases[] = {
      {"a folder in its place",
       [](const std::filesystem::path& path) {
         // A folder with something inside takes the program's path, so the file cannot be created
         // there.
         std::filesystem::create_directories(path / "inside");
       },
       [](const std::filesystem::path& path) {
         EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
         // The blocking folder is removed so the next case starts from an empty icon folder.
         std::filesystem::remove_all(path);
       }},
      // As when the old copy is running: open, and not to be replaced.
      {"an old copy in use",
       [&held](const std::filesystem::path& path) {
         WriteText(path, "old forwarder");
         // Opened with no sharing, so the copy cannot open the file for writing while this handle
         // is held.
         held.Reset(
             ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
         ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
       },
       [&held](const std::filesystem::path& path) {
         // The handle is closed first so the file can be read and then removed.
         held.Reset();
         // The old contents are still there, byte for byte.
         EXPECT_EQ(ReadBytes(path),
                   Bytes({'o', 'l', 'd', ' ', 'f', 'o', 'r', 'w', 'a', 'r', 'd', 'e', 'r'}));
         std::filesystem::remove(path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(IconFolder());
    // The blocker is put in place before the window opens and the install is tried.
    c.block(IconProgramPath());
    Run([&](HWND settings) {
      ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
      OpenPage(settings, IDC_PAGE_SETUP, L"Setup");
      ASSERT_TRUE(ClickAt(::GetDlgItem(CurrentPage(settings), IDC_INSTALL_BUTTON)));
      // The error box names the program's path in the text.
      ExpectBox(settings, L"Error", L"Can not create a file named '" + IconProgramPath() + L"'.",
                IDI_ERROR);
      EXPECT_TRUE(NoOtherDialogFor(settings, std::chrono::milliseconds(300)));
      ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
    });
    c.check(IconProgramPath());
    // The registrar never ran, because the program file could not be written.
    EXPECT_TRUE(registrar_.runs().empty()) << "Marksetter ran without its program file";
    // No half-written file is left behind.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(IconFolder())) {
      left.push_back(entry.path());
    }
    // Only the program's own path may remain in the icon folder, so no other file from the failed
    // write is left behind.
    EXPECT_TRUE(left.empty() || (left.size() == 1 && left[0] == IconProgramPath()))
        << ::testing::PrintToString(left.size());
  }
}

TEST_F(SettingsWindowTest, SetupPageHidesItselfWhenItsFolderCannotBeMade) {
  std::filesystem::create_directories(scratch_ / "appdata");
  // A plain file sits at the icon folder's path, so the page cannot make that folder.
  WriteText(IconFolder(), "a file where the folder belongs");
  Run([&](HWND settings) {
    ASSERT_TRUE(WaitFor([&] { return CurrentPage(settings) != nullptr; }));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDC_PAGE_SETUP)));
    // A status box names the folder and says it could not be opened.
    ExpectStatusBox(settings, IconFolder().wstring(), L"Failed open a file.");
    // The page then hides itself, so no page is shown in the frame.
    EXPECT_TRUE(WaitFor([&] { return CurrentPage(settings) == nullptr; }))
        << "the page stayed visible";
    // With no page shown, OK and Apply are disabled and only Cancel is left.
    EXPECT_FALSE(Enabled(settings, IDOK));
    EXPECT_FALSE(Enabled(settings, IDC_APPLY));
    ASSERT_TRUE(ClickAt(::GetDlgItem(settings, IDCANCEL)));
  });
}

TEST_F(SettingsWindowTest, InstallWithoutTheEmbeddedForwarderReportsTheMissingResource) {
  // kernel32.dll is given as the module to load the forwarder from; the test expects the resource
  // lookup in that module to fail.
  const IconInstallEnvironment environment{&table_, &registrar_,
                                           ::GetModuleHandleW(L"kernel32.dll")};
  const MessageBoxRun run = RunMessageBox(
      [&] { return InstallIcon(nullptr, IconProgramPath(), environment) ? 1 : 0; }, IDOK);
  ASSERT_TRUE(run.seen.has_value()) << "no status box";
  EXPECT_NE(run.text.find(L"Failed load the resource."), std::wstring::npos);
  // Install reports failure and the registrar never ran.
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(registrar_.runs().empty());
}

TEST(MarksetterParametersTest, SixQuotedItems) {
  EXPECT_EQ(
      MarksetterParameters(MarksetterAction::kInstall, L"C:\\ProgramData\\Tarnvault\\VQTK.exe"),
      L"\"I\" \"C:\\ProgramData\\Tarnvault\\VQTK.exe\" \".vqt\" \"Tarnvault\" "
      L"\"Tarnvault document\" \"0\"");
  // A path with a space stays one item inside its quotes.
  EXPECT_EQ(MarksetterParameters(MarksetterAction::kRemove, L"D:\\x y\\VQTK.exe"),
            L"\"D\" \"D:\\x y\\VQTK.exe\" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"0\"");
}

}  // namespace
}  // namespace tarnvault
