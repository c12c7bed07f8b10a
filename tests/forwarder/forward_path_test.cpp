#include "forwarder/forward_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tarnvault {
namespace {

// The text before the first NUL, and whether everything after it is zero.
struct Sent {
  std::u16string path;
  bool zero_filled = true;
};

Sent Read(const ForwardPathBuffer& buffer) {
  const auto nul = std::find(buffer.begin(), buffer.end(), u'\0');
  Sent sent{std::u16string(buffer.begin(), nul), nul != buffer.end()};
  if (sent.zero_filled) {
    sent.zero_filled = std::all_of(nul, buffer.end(), [](char16_t c) { return c == 0; });
  }
  return sent;
}

TEST(ForwardPath, CommandLinesAndWhatIsSent) {
  struct Case {
    const char* what;
    std::u16string arguments;
    std::optional<std::u16string> sent;
  };
  const std::u16string at_limit = u"C:\\" + std::u16string(252, u'x') + u".vqt";  // 259
  const Case cases[] = {
      {"quoted path", u"\"C:\\a b\\box.vqt\"", u"C:\\a b\\box.vqt"},
      {"unquoted path", u"C:\\box.vqt", u"C:\\box.vqt"},
      {"quoted path and a second argument", u"\"C:\\a.vqt\" \"x\"", u"C:\\a.vqt\" \"x"},
      {"one quote", u"\"", u""},
      {"empty", u"", u""},
      {"quote without its closing quote", u"\"C:\\a.vqt", u"C:\\a.vq"},
      {"trailing blanks", u"\"C:\\a.vqt\" \t ", u"C:\\a.vqt"},
      {"longest quoted path", u"\"" + at_limit + u"\"", at_limit},
      {"longest unquoted line", std::u16string(260, u'y'), std::u16string(260, u'y')},
      {"quoted, one past the buffer", u"\"" + at_limit + u"x\"", std::nullopt},
      {"unquoted, one past the buffer", std::u16string(261, u'y'), std::nullopt},
      {"far too long", u"\"" + std::u16string(5000, u'z') + u"\"", std::nullopt},
      {"text ends at a NUL", std::u16string(u"\"C:\\a.vqt\"\0\"junk", 16), u"C:\\a.vqt"},
  };
  for (const Case& c : cases) {
    const std::optional<ForwardPathBuffer> buffer = ForwardedPath(c.arguments);
    ASSERT_EQ(buffer.has_value(), c.sent.has_value()) << c.what;
    if (!buffer) continue;
    const Sent sent = Read(*buffer);
    EXPECT_EQ(sent.path, *c.sent) << c.what;
    EXPECT_TRUE(sent.zero_filled) << c.what;
  }
}

TEST(ForwardPath, MessageShape) {
  EXPECT_EQ(sizeof(ForwardPathBuffer), 522U);
  EXPECT_EQ(kForwardPathCode, 1000U);
  EXPECT_EQ(std::u16string(kMainWindowClass), u"TarnvaultWindowClass");
}

}  // namespace
}  // namespace tarnvault
