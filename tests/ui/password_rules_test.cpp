// The new-password check that the encryption dialog and the Save Password
// page share: which fault wins when several are present.
#include "ui/password_rules.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace tarnvault {
namespace {

// The cases fix the order of the checks: a mismatch is reported first, then an empty password,
// then any code unit above 127. So "sésame" against "sesame" is a mismatch, and two empty fields,
// being equal, give kEmpty.
TEST(CheckNewPasswordTest, ReportsTheFirstFailedCheck) {
  struct Case {
    const char* what;
    std::u16string password;
    std::u16string confirmation;
    NewPasswordFault fault;
  };
  // Sixty-four units pass when both fields hold them; one more unit in the confirmation only makes
  // the two fields differ.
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

// The frames typing shows, one per change of a field, from a fresh dialog.
std::vector<int> FramesShown(const int* cycle, std::size_t length, int changes) {
  std::vector<int> shown;
  // A fresh dialog stands at position 0, and each change advances before showing. For {131, 134,
  // 133, 132, -1} the frames are 134, 133, 132, then the end mark sends it back to 131, then 134.
  int frame = 0;
  for (int i = 0; i < changes; ++i) {
    // Only the position goes back into NextKeyFrame; the picture number is read from the list
    // here.
    frame = NextKeyFrame(cycle, length, frame);
    shown.push_back(cycle[frame]);
  }
  return shown;
}

TEST(KeyPictureTest, TypingTurnsTheKeyOneFramePerChange) {
  EXPECT_EQ(FramesShown(kEncryptKeyCycle, std::size(kEncryptKeyCycle), 5),
            (std::vector<int>{179, 180, 181, 178, 179}));
  EXPECT_EQ(FramesShown(kDecryptKeyCycle, std::size(kDecryptKeyCycle), 5),
            (std::vector<int>{181, 180, 179, 178, 181}));
  // A list may end in any non-positive entry, as the stub's ends in -1.
  const int stub_like[] = {131, 134, 133, 132, -1};
  EXPECT_EQ(FramesShown(stub_like, std::size(stub_like), 5),
            (std::vector<int>{134, 133, 132, 131, 134}));
}

// Past-the-end and negative positions give 0, as does a step onto the end mark or past the list's
// length; a list that starts with its end mark still answers 0.
TEST(KeyPictureTest, PositionsOutsideTheListStartAgain) {
  struct Case {
    const char* what;
    std::vector<int> cycle;
    int frame;
    int next;
  };
  // In {178, 0, 180, 0} the end mark at index 1 hides 180, so stepping from 0 wraps straight back
  // to 0.
  const Case cases[] = {
      {"the last picture wraps", {178, 179, 0}, 1, 0},
      {"a list without an end mark wraps at its length", {178, 179}, 1, 0},
      {"a position past the end", {178, 179, 0}, 7, 0},
      {"a negative position", {178, 179, 0}, -5, 0},
      {"a list with only its end mark", {0}, 0, 0},
      {"an end mark in the middle cuts the list", {178, 0, 180, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextKeyFrame(c.cycle.data(), c.cycle.size(), c.frame), c.next) << c.what;
  }
}

}  // namespace
}  // namespace tarnvault
