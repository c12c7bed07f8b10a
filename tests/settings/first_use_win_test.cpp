// The first-use dialog through RunFirstUse, shown for real and worked with
// mouse clicks and key presses; the settings files live in a scratch folder
// and FakeRegistrar plays the registration.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "resources/resource_ids.h"
#include "settings/settings_window_win.h"
#include "settings_ui_test_support.h"
#include "win/com_apartment_win.h"

namespace tarnvault {
namespace {

using namespace testing;  // NOLINT: the test helpers

constexpr wchar_t kSetupCaption[] = L"Setup";
const std::wstring kNotInstalledText =
    L"The Tarnvault icon has been not installed.\n\nYou can install the icon at the Setting "
    L"dialog of Setup window later.";

class FirstUseTest : public SettingsUiTest {
 protected:
  struct Outcome {
    std::int32_t status = 0;
    bool seen = false;
  };

  // RunFirstUse with a watcher that hands the dialog to `handler`, which
  // must end it. `seen` tells whether the dialog appeared.
  Outcome Run(const std::function<void(HWND)>& handler,
              const std::wstring& caption = kSetupCaption) {
    Outcome outcome;
    WindowWatcher watcher(
        WindowQuery{std::wstring(kDialogClass), caption},
        [&](HWND window) {
          if (::GetDlgItem(window, IDC_FIRST_USE_INTRO) == nullptr) return;  // a status box
          ASSERT_TRUE(BringToFront(window));
          handler(window);
          if (!WaitUntilDestroyed(window, std::chrono::seconds(5))) {
            ADD_FAILURE() << "the first-use dialog was still open";
            CloseEverything(window);
          }
        },
        std::chrono::seconds(10));
    outcome.status = RunFirstUse(nullptr, app_);
    outcome.seen = watcher.Finish();
    return outcome;
  }

  bool OptionFileExists() const { return std::filesystem::exists(SettingsFile(kOptionFileName)); }
};

SIZE BitmapSizeOf(HBITMAP bitmap) {
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

TEST_F(FirstUseTest, ShowsItsTextsAndPictureAndInstallSavesFirst) {
  bool saved_before_marksetter = false;
  registrar_.on_run = [&] { saved_before_marksetter = OptionFileExists(); };
  const Outcome outcome = Run([&](HWND dialog) {
    const std::pair<int, std::wstring> texts[] = {
        {IDC_PAGE_TITLE, L"First of use"},
        {IDC_FIRST_USE_INTRO,
         L"Tarnvault is application to encrypts/decrypts a file.\nIn case that encrypts/decrypts "
         L"a file, drag&&drop it to Tarnvault window directly."},
        {IDC_FIRST_USE_HINT,
         L"If you want to install the Tarnvault icon(*.vqt), click the [Install] button."},
        {IDC_FIRST_USE_ENCRYPT, L"Encrypt"},
        {IDC_FIRST_USE_DECRYPT, L"Decrypt"},
        {IDC_FIRST_USE_PROGRAM, L"Tarnvault"},
        {IDC_FIRST_USE_ICON, L"Icon(*.vqt)"},
        {IDOK, L"Install"},
        {IDCANCEL, L"Cancel"},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(ChildText(dialog, id), text) << id;
    // Picture 236 at its own size.
    const std::optional<WindowState> state = ReadWindow(dialog);
    ASSERT_TRUE(state.has_value());
    HBITMAP shown = nullptr;
    for (const ControlState& control : state->controls) {
      if ((control.style & SS_TYPEMASK) != SS_BITMAP) continue;
      shown = reinterpret_cast<HBITMAP>(
          ::SendMessageW(::GetDlgItem(dialog, control.id), STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
    ASSERT_NE(shown, nullptr) << "no picture";
    const SIZE size = BitmapSizeOf(shown);
    EXPECT_EQ(size.cx, 366);
    EXPECT_EQ(size.cy, 129);

    ASSERT_TRUE(ClickAt(::GetDlgItem(dialog, IDOK)));
    ExpectBox(dialog, L"Message", L"The icon has been installed.", IDI_INFORMATION);
  });
  ASSERT_TRUE(outcome.seen) << "the first-use dialog never appeared";
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(saved_before_marksetter) << "the options were not saved before installing";
  EXPECT_TRUE(registrar_.installed());
  EXPECT_TRUE(OptionFileExists());
  EXPECT_TRUE(storage_.IsHidden(kOptionFileName));
}

// What screen readers say for the picture, which shows no words of its
// own, and for the buttons, in the table's language.
TEST_F(FirstUseTest, ScreenReadersHearThePictureAndTheButtonsInTheTablesLanguage) {
  struct Case {
    int language;
    std::wstring caption;
    std::vector<Spoken> controls;
  };
  const Case cases[] = {
      {0,
       L"Setup",
       {{IDC_FIRST_USE_PICTURE,
         L"A file dropped on the Tarnvault window becomes an encrypted file (.vqt); an encrypted "
         L"file dropped on it becomes the file again."},
        {IDOK, L"Install"},
        {IDCANCEL, L"Cancel"}}},
      {1,
       L"セットアップ",
       {{IDC_FIRST_USE_PICTURE,
         L"Tarnvault画面にドロップしたファイルは暗号化ファイル（."
         L"vqt）になり、ドロップした暗号化ファ"
         L"イルは元のファイルに戻ります。"},
        {IDCANCEL, L"キャンセル"}}},
  };
  const ComApartment com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    table_.SetLanguage(c.language);
    std::filesystem::remove(SettingsFile(kOptionFileName));
    const Outcome outcome = Run(
        [&](HWND dialog) {
          {
            const ComApartment reader;
            ExpectSpoken(dialog, c.controls);
          }
          ASSERT_TRUE(ClickAt(::GetDlgItem(dialog, IDCANCEL)));
          const std::optional<SeenBox> box = AnswerBox(dialog);
          EXPECT_TRUE(box.has_value()) << "no warning after Cancel";
        },
        c.caption);
    ASSERT_TRUE(outcome.seen) << "the first-use dialog never appeared";
  }
}

TEST_F(FirstUseTest, CancelAndCloseSaveWarnOnceAndTheDialogNeverReturns) {
  const std::pair<const char*, std::function<void(HWND)>> ways[] = {
      {"Cancel clicked", [](HWND dialog) { ASSERT_TRUE(ClickAt(::GetDlgItem(dialog, IDCANCEL))); }},
      // No close box: the request to close comes from the system (Alt+F4,
      // the taskbar) as this command.
      {"close requested",
       [](HWND dialog) { ASSERT_TRUE(::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0)); }},
  };
  for (const auto& [what, close] : ways) {
    SCOPED_TRACE(what);
    std::filesystem::remove(SettingsFile(kOptionFileName));
    const Outcome outcome = Run([&](HWND dialog) {
      close(dialog);
      ExpectBox(dialog, L"Message", kNotInstalledText, IDI_WARNING);
      EXPECT_TRUE(WaitUntilDestroyed(dialog));
      EXPECT_TRUE(NoOtherDialogFor(dialog, std::chrono::milliseconds(300)));
    });
    ASSERT_TRUE(outcome.seen) << "the first-use dialog never appeared";
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(OptionFileExists());
    EXPECT_TRUE(registrar_.runs().empty());
    // The next start finds the option file.
    EXPECT_FALSE(Run([](HWND) { ADD_FAILURE() << "shown again"; }).seen);
  }
}

TEST_F(FirstUseTest, EscapeIsSwallowedAndEnterInstallsWhereverTheFocusIs) {
  const Outcome outcome = Run([&](HWND dialog) {
    HWND cancel = ::GetDlgItem(dialog, IDCANCEL);
    ASSERT_TRUE(FocusControl(dialog, cancel));
    ASSERT_TRUE(PressKeys({VK_ESCAPE}));
    // Tab moves on once Escape has been handled.
    ASSERT_TRUE(PressKeys({VK_TAB}));
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow(dialog) != cancel; }));
    EXPECT_TRUE(::IsWindow(dialog));
    ASSERT_TRUE(FocusControl(dialog, cancel));
    ASSERT_TRUE(PressKeys({VK_RETURN}));
    ExpectBox(dialog, L"Message", L"The icon has been installed.", IDI_INFORMATION);
  });
  ASSERT_TRUE(outcome.seen);
  ASSERT_EQ(registrar_.runs().size(), 1U);
  EXPECT_EQ(registrar_.runs()[0], std::make_pair(MarksetterAction::kInstall, IconProgramPath()));
}

TEST_F(FirstUseTest, InstallFailuresAreToldAndTheDialogStillCloses) {
  struct Case {
    const char* what;
    MarksetterBehaviour behaviour;
    DWORD error;
    std::optional<std::wstring> box;  // caption "Error"
  };
  const Case cases[] = {
      {"registration absent afterwards", MarksetterBehaviour::kNoEffect, 0,
       L"Failed to install the icon."},
      {"the user refuses Marksetter", MarksetterBehaviour::kStartFails, ERROR_CANCELLED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SettingsFile(kOptionFileName));
    registrar_.SetBehaviour(c.behaviour, c.error);
    const Outcome outcome = Run([&](HWND dialog) {
      ASSERT_TRUE(ClickAt(::GetDlgItem(dialog, IDOK)));
      if (c.box) ExpectBox(dialog, L"Error", *c.box, IDI_ERROR);
      EXPECT_TRUE(WaitUntilDestroyed(dialog));
      EXPECT_TRUE(NoOtherDialogFor(dialog, std::chrono::milliseconds(300)));
    });
    ASSERT_TRUE(outcome.seen);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(OptionFileExists());
    EXPECT_FALSE(registrar_.installed());
  }
}

TEST_F(FirstUseTest, EndsUnseenWhenThereIsNothingToAsk) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool writes_option_file;
    std::optional<std::wstring> status_box;  // caption of a status box
  };
  const Case cases[] = {
      {"the icon is installed already",
       [&] { registrar_.SetInstalled(true, IconProgramPath()); },
       true,
       {}},
      {"the icon's folder cannot be made",
       [&] {
         std::filesystem::create_directories(scratch_ / "appdata");
         WriteText(IconFolder(), "a file where the folder belongs");
       },
       true, IconFolder().wstring()},
      {"started with a path", [&] { app_.command_line_mode = true; }, false, {}},
      {"not the first start",
       [&] {
         Options options = DefaultOptions();
         SaveOptions(storage_, options, nullptr);
       },
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    std::optional<SeenBox> status;
    std::thread boxes;
    if (c.status_box) boxes = std::thread([&] { status = AnswerBox(nullptr); });
    const Outcome outcome = Run([](HWND) { ADD_FAILURE() << "the dialog was shown"; });
    if (boxes.joinable()) boxes.join();
    EXPECT_FALSE(outcome.seen);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(OptionFileExists(), c.writes_option_file);
    if (c.status_box) {
      ASSERT_TRUE(status.has_value()) << "no status box";
      EXPECT_EQ(status->caption, *c.status_box);
      EXPECT_NE(status->text.find(L"Failed open a file."), std::wstring::npos);
    }
    EXPECT_TRUE(registrar_.runs().empty());
    // Each case from a first start again.
    std::filesystem::remove(SettingsFile(kOptionFileName));
    std::filesystem::remove_all(scratch_ / "appdata");
    registrar_.SetInstalled(false, L"");
    app_.command_line_mode = false;
  }
}

}  // namespace
}  // namespace tarnvault
