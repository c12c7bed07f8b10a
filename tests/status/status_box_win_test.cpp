// Real status boxes: each test shows one, a watcher thread reads it and
// presses a button. The language follows the system's default language,
// which Wine takes from the locale of the process; the build runs this test
// once in English and once in Japanese (TARNVAULT_SYSTEM_LANGUAGE says
// which).
#include "status/status_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/window_driver_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

using testing::MessageBoxRun;
using testing::RunMessageBox;

bool SystemIsJapanese() { return PRIMARYLANGID(::GetSystemDefaultLangID()) == LANG_JAPANESE; }

// The system's own text for an error, read here independently of the code
// under test.
std::u16string SystemText(DWORD error) {
  wchar_t buffer[2048];
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  return std::u16string(buffer, buffer + length);
}

class StatusBoxWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run meant for one language must not quietly test the other.
    if (const char* expected = std::getenv("TARNVAULT_SYSTEM_LANGUAGE")) {
      ASSERT_EQ(std::string_view(expected) == "ja", SystemIsJapanese())
          << "system language " << ::GetSystemDefaultLangID() << ", expected " << expected;
    }
    language_ = SystemIsJapanese() ? StatusLanguage::kJapanese : StatusLanguage::kEnglish;
  }

  // Labels the box must show in the system's language.
  std::wstring DefaultCaption() const {
    return language_ == StatusLanguage::kJapanese ? L"メッセージ" : L"Message";
  }
  std::wstring ContentsLabel() const {
    return language_ == StatusLanguage::kJapanese ? L"\n内容:\n" : L"\nContents:\n";
  }

  StatusLanguage language_ = StatusLanguage::kEnglish;
};

struct StatusCase {
  const char* what;
  std::function<int()> show;
  MessageBoxContent expected;
  std::wstring buttons;
  int press;
};

void ExpectStatusBox(const StatusCase& c, const MessageBoxRun& run) {
  ASSERT_TRUE(run.seen.has_value())
      << "no box appeared; the call returned " << run.result << " with error " << run.error;
  ASSERT_TRUE(c.expected.caption.has_value());
  EXPECT_EQ(run.seen->caption, WideText(*c.expected.caption));
  EXPECT_EQ(run.text, WideText(c.expected.text));
  EXPECT_EQ(testing::ButtonsShown(*run.seen), c.buttons);
  EXPECT_EQ(run.seen->ShownIcon(), nullptr);
  EXPECT_TRUE(run.disabled_thread_windows) << "not task-modal";
  EXPECT_TRUE(run.pressed);
  EXPECT_EQ(run.result, c.press);
}

TEST_F(StatusBoxWinTest, ShowsApplicationStatusesInTheSystemLanguage) {
  const StatusCase cases[] = {
      {"memory failure, no caption", [] { return ShowStatusMessage(-2); },
       ComposeStatusMessage(-2, std::nullopt, language_), L"OK", IDOK},
      {"file open failure, own caption", [] { return ShowStatusMessage(-1004, u"Tarnvault"); },
       ComposeStatusMessage(-1004, u"Tarnvault", language_), L"OK", IDOK},
      {"success", [] { return ShowStatusMessage(0); },
       ComposeStatusMessage(0, std::nullopt, language_), L"OK", IDOK},
      // A code nobody mapped asks Yes or No, and the answer comes back.
      {"unknown code, Yes", [] { return ShowStatusMessage(12345); },
       ComposeStatusMessage(12345, std::nullopt, language_), L"Yes No", IDYES},
      {"unknown code, No", [] { return ShowStatusMessage(-7); },
       ComposeStatusMessage(-7, std::nullopt, language_), L"Yes No", IDNO},
      {"status with a formatted detail",
       [] { return ShowStatusBox(3, u"Settings", u"%s: 100%", {u"C:\\data\\a%s.txt"}); },
       ComposeStatusBox(3, u"Settings", language_, u"%s: 100%", {u"C:\\data\\a%s.txt"}), L"OK",
       IDOK},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectStatusBox(c, RunMessageBox(c.show, c.press));
  }
  // The literal labels, so that the language is not only taken on trust
  // from the composition.
  const MessageBoxRun run = RunMessageBox([] { return ShowStatusMessage(-2); }, IDOK);
  ASSERT_TRUE(run.seen.has_value());
  EXPECT_EQ(run.seen->caption, DefaultCaption());
  EXPECT_NE(run.text.find(ContentsLabel()), std::wstring::npos);
}

TEST_F(StatusBoxWinTest, ShowsTheLastSystemError) {
  struct SystemCase {
    const char* what;
    DWORD error;
    std::function<int()> show;
    std::optional<std::u16string_view> caption;
    bool has_system_text;
  };
  // The error is set right before the call: the box must report it, not
  // whatever the calls inside the reporter leave behind.
  const SystemCase cases[] = {
      {"status code for the last error", ERROR_ACCESS_DENIED,
       [] {
         ::SetLastError(ERROR_ACCESS_DENIED);
         return ShowStatusMessage(ToCode(AppStatus::kLastSystemError), u"Tarnvault");
       },
       u"Tarnvault", true},
      {"system error box", ERROR_FILE_NOT_FOUND,
       [] {
         ::SetLastError(ERROR_FILE_NOT_FOUND);
         return ShowSystemErrorBox();
       },
       std::nullopt, true},
      // An error without a system text still gets its box and number.
      {"error without a text", 0x20000001,
       [] {
         ::SetLastError(0x20000001);
         return ShowSystemErrorBox();
       },
       std::nullopt, false},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string system_text = SystemText(c.error);
    ASSERT_EQ(system_text.empty(), !c.has_system_text);
    const StatusCase expected{
        c.what, c.show,
        ComposeSystemErrorBox(SystemErrorReport{c.error, system_text}, c.caption, language_), L"OK",
        IDOK};
    const MessageBoxRun run = RunMessageBox(c.show, IDOK);
    ExpectStatusBox(expected, run);
    EXPECT_NE(run.text.find(L"Win32API Error Code (" + std::to_wstring(c.error) + L")"),
              std::wstring::npos);
  }
}

}  // namespace
}  // namespace tarnvault
