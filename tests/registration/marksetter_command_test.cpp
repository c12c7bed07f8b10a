#include "registration/marksetter_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvault::registration {
namespace {

const std::u16string kProgram = u"\"C:\\Program Files\\Tarnvault\\Marksetter.exe\"";

std::u16string Line(std::u16string_view items) { return kProgram + u" " + std::u16string(items); }

TEST(MarksetterCommand, InstallAndRemoveLines) {
  const auto install = ParseMarksetterCommandLine(
      Line(u"\"I\" \"C:\\ProgramData\\Tarnvault\\VQTK.exe\" \".vqt\" \"Tarnvault\" "
           u"\"Tarnvault document\" \"0\""));
  ASSERT_TRUE(install);
  EXPECT_EQ(install->action, MarksetterAction::kInstall);
  EXPECT_EQ(install->path, u"C:\\ProgramData\\Tarnvault\\VQTK.exe");
  EXPECT_EQ(install->extension, u".vqt");
  EXPECT_EQ(install->prog_id, u"Tarnvault");
  EXPECT_EQ(install->description, u"Tarnvault document");
  EXPECT_EQ(install->icon_index, 0);

  // Unquoted items, extra blanks and an unquoted program name work as well.
  const auto remove = ParseMarksetterCommandLine(
      u"Marksetter.exe   D\tC:\\x\\VQTK.exe .vqt Tarnvault \"Tarnvault document\" -12  ");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->action, MarksetterAction::kRemove);
  EXPECT_EQ(remove->path, u"C:\\x\\VQTK.exe");
  EXPECT_EQ(remove->icon_index, -12);
}

TEST(MarksetterCommand, MalformedLinesAreRefused) {
  const char16_t* const cases[] = {
      u"",                                                                       // no items at all
      u"\"I\" \"p\" \".vqt\" \"Tarnvault\" \"Tarnvault document\"",              // five items
      u"\"I\" \"p\" \".vqt\" \"Tarnvault\" \"Tarnvault document\" \"0\" \"x\"",  // seven
      u"\"i\" \"p\" \".vqt\" \"T\" \"d\" \"0\"",  // actions are capitals
      u"\"X\" \"p\" \".vqt\" \"T\" \"d\" \"0\"",
      u"\"ID\" \"p\" \".vqt\" \"T\" \"d\" \"0\"",
      u"\"\" \"p\" \".vqt\" \"T\" \"d\" \"0\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"\"",  // numbers that are not
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"zero\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"1.0\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"+1\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"0x1\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \" 0\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"-\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"2147483648\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"-2147483649\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"99999999999999999999\"",
      u"\"I\" \"p\" \".vqt\" \"T\" \"d\" \"０\"",  // a full-width digit
  };
  for (const char16_t* items : cases) {
    EXPECT_FALSE(ParseMarksetterCommandLine(Line(items)))
        << std::string(items, items + std::char_traits<char16_t>::length(items));
  }
}

TEST(MarksetterCommand, IconIndexRange) {
  const auto high = ParseMarksetterCommandLine(Line(u"I p .vqt T d 2147483647"));
  const auto low = ParseMarksetterCommandLine(Line(u"I p .vqt T d -2147483648"));
  ASSERT_TRUE(high);
  ASSERT_TRUE(low);
  EXPECT_EQ(high->icon_index, 2147483647);
  EXPECT_EQ(low->icon_index, -2147483647 - 1);
}

TEST(MarksetterCommand, SplitsAsWindowsProgramsDo) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> items;
  };
  const Case cases[] = {
      {u"\"C:\\a b\\m.exe\"x y", {u"C:\\a b\\m.exe", u"x", u"y"}},
      {u"C:\\dir\\ \"a\"", {u"C:\\dir\\", u"a"}},  // program name keeps its backslash
      {u"m \"a \\\"q\\\" b\"", {u"m", u"a \"q\" b"}},
      {u"m a\\\\\"b c\"", {u"m", u"a\\b c"}},
      {u"m \"C:\\dir\\\\\" z", {u"m", u"C:\\dir\\", u"z"}},
      {u"m a\\b\\\\c", {u"m", u"a\\b\\\\c"}},
      {u"m \"\" x", {u"m", u"", u"x"}},
      {u"m \"open", {u"m", u"open"}},
      {u"\"unclosed program", {u"unclosed program"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.items)
        << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
  }
  EXPECT_EQ(SplitCommandLine(std::u16string_view(u"m a\0b", 5)),
            (std::vector<std::u16string>{u"m", u"a"}));
}

}  // namespace
}  // namespace tarnvault::registration
