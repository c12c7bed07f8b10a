// The overwrite question's rule for long file names: where a name is cut,
// what stays of both ends, and that the dialog's fitting search finds the
// longest form that fits.
#include "ui/overwrite_question.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnvault {
namespace {

TEST(OverwriteQuestionTest, LongNamesAreShortenedInTheMiddle) {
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
    EXPECT_LE(ShortenNameForQuestion(c.name).size(), kQuestionNameCapacity);
  }
}

TEST(OverwriteQuestionTest, NamesAreShortenedOnlyAsFarAsTheRoomNeeds) {
  const std::u16string name = u"Quarterly-report-" + std::u16string(60, u'x') + u"-final.xlsx";
  struct Case {
    const char* what;
    std::size_t room;  // units the fake layout takes
  };
  const Case cases[] = {{"plenty of room", 500}, {"room for 40", 40}, {"room for 13", 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fits = [&](std::u16string_view shown) { return shown.size() <= c.room; };
    const std::u16string shown = ShortenNameToFit(name, fits);
    EXPECT_TRUE(fits(shown)) << shown.size() << " units";
    // Nothing longer would have fitted.
    if (shown != name) {
      EXPECT_FALSE(fits(ShortenNameForQuestion(name, shown.size() + 1)));
      EXPECT_EQ(shown.substr(0, 4), u"Quar");
      EXPECT_NE(shown.find(u"..."), std::u16string::npos);
    }
    if (c.room >= 40) {
      EXPECT_EQ(shown.substr(shown.size() - 5), u".xlsx");
    }
  }
  // A layout with no room at all still gets a name, at the smallest size.
  const std::u16string smallest = ShortenNameToFit(name, [](std::u16string_view) { return false; });
  EXPECT_EQ(smallest, ShortenNameForQuestion(name, kMinimumNameCapacity));
  EXPECT_LE(smallest.size(), kMinimumNameCapacity);
}

}  // namespace
}  // namespace tarnvault
