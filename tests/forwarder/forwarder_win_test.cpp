// The real tarnoption.exe under Wine, talking to a stand-in main window of
// this test process.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "support/program_driver_win.h"

namespace tarnvault::testing {
namespace {

std::filesystem::path Forwarder() { return ProgramFolder() / L"tarnoption.exe"; }

TEST(Forwarder, SendsThePathOfEachCommandLine) {
  struct Case {
    const char* what;
    std::wstring arguments;
    std::optional<std::u16string> path;  // no value: nothing is sent
  };
  const std::wstring at_limit = L"C:\\" + std::wstring(252, L'x') + L".vqt";  // 259 characters
  const Case cases[] = {
      {"quoted path", L"\"C:\\My Files\\box.vqt\"", u"C:\\My Files\\box.vqt"},
      {"unquoted path", L"C:\\box.vqt", u"C:\\box.vqt"},
      {"quoted path and a second argument", L"\"C:\\a.vqt\" \"b.vqt\"", u"C:\\a.vqt\" \"b.vqt"},
      {"a lone quote", L"\"", u""},
      {"nothing", L"", u""},
      {"longest path", L"\"" + at_limit + L"\"", std::u16string(at_limit.begin(), at_limit.end())},
      {"one character too long", L"\"" + at_limit + L"x\"", std::nullopt},
      {"far too long", L"\"" + std::wstring(4000, L'z') + L".vqt\"", std::nullopt},
  };
  ForwardReceiver receiver;
  ASSERT_TRUE(receiver.ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess forwarder(Forwarder(), c.arguments);
    ASSERT_TRUE(forwarder.started()) << forwarder.start_error();
    EXPECT_EQ(forwarder.Wait(), std::optional<DWORD>(0));
    // The send is synchronous: once the forwarder has ended, whatever it
    // sent has been received.
    const std::optional<ForwardReceiver::Message> message =
        receiver.Next(std::chrono::milliseconds(c.path ? 10000 : 0));
    ASSERT_EQ(message.has_value(), c.path.has_value());
    if (!message) continue;
    EXPECT_EQ(message->code, 1000U);
    EXPECT_EQ(message->bytes, 522U);
    EXPECT_EQ(message->sender, nullptr);
    EXPECT_EQ(message->Path(), *c.path);
    EXPECT_TRUE(message->ZeroFilledAfterPath());
  }
}

TEST(Forwarder, WaitsUntilTheWindowHasReplied) {
  ForwardReceiver receiver;
  ASSERT_TRUE(receiver.ready());
  receiver.HoldReplies(true);
  ChildProcess forwarder(Forwarder(), L"\"C:\\slow job.vqt\"");
  ASSERT_TRUE(forwarder.started());
  const auto message = receiver.Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->Path(), u"C:\\slow job.vqt");
  // Still there while the window works on the path.
  EXPECT_FALSE(forwarder.Wait(std::chrono::milliseconds(1500)));
  receiver.Release();
  EXPECT_EQ(forwarder.Wait(), std::optional<DWORD>(0));
}

TEST(Forwarder, EndsQuietlyWithoutAMainWindow) {
  ASSERT_EQ(::FindWindowW(L"TarnvaultWindowClass", nullptr), nullptr)
      << "another main window is running in this Wine prefix";
  EXPECT_EQ(RunProgram(Forwarder(), L"\"C:\\box.vqt\""), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace tarnvault::testing
