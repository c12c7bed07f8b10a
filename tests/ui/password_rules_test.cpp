// The new-password check that the encryption dialog and the Save Password
// page share: which fault wins when several are present.
#include "ui/password_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvault {
namespace {

TEST(CheckNewPasswordTest, ReportsTheFirstFailedCheck) {
  struct Case {
    const char* what;
    std::u16string password;
    std::u16string confirmation;
    NewPasswordFault fault;
  };
  const std::u16string max64(64, u'k');
  const Case cases[] = {
      {"both empty: equal, so a password is asked for", u"", u"", NewPasswordFault::kEmpty},
      {"only the confirmation typed", u"", u"sesame", NewPasswordFault::kMismatch},
      {"only the password typed", u"sesame", u"", NewPasswordFault::kMismatch},
      {"letter case counts", u"Sesame", u"sesame", NewPasswordFault::kMismatch},
      {"64 against 65 characters", max64, max64 + u"k", NewPasswordFault::kMismatch},
      {"a mismatch wins over a wide character", u"s\u00e9same", u"sesame",
       NewPasswordFault::kMismatch},
      {"an accented character", u"s\u00e9same", u"s\u00e9same", NewPasswordFault::kNotAscii},
      {"a full-width character", u"\uff53esame", u"\uff53esame", NewPasswordFault::kNotAscii},
      {"a surrogate pair", u"\U0001F511", u"\U0001F511", NewPasswordFault::kNotAscii},
      {"code unit 128 is refused", u"a\u0080", u"a\u0080", NewPasswordFault::kNotAscii},
      {"code unit 127 is allowed", u"a\u007f", u"a\u007f", NewPasswordFault::kNone},
      {"control characters are allowed", u"a\u0001b", u"a\u0001b", NewPasswordFault::kNone},
      {"one character", u"x", u"x", NewPasswordFault::kNone},
      {"64 characters", max64, max64, NewPasswordFault::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckNewPassword(c.password, c.confirmation), c.fault) << c.what;
  }
}

}  // namespace
}  // namespace tarnvault
