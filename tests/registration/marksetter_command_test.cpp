/*
 * Tests for the registration helper's command-line checks. `ParseMarksetterCommandLine` splits a
 * line the way Windows programs split theirs, skips the program name and, in every case shown
 * here, returns a command only for six items: an action letter, a path, an extension, a ProgID, a
 * description and a decimal icon index. `IsPlainFullPath` accepts only drive-rooted paths made of
 * ordinary names. `IsOwnRegistration` accepts a command only when it names the main program's own
 * registration, with the paths compared by the function the caller passes in. Each test stands
 * alone, and none needs the others to run first.
 */
#include "registration/marksetter_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvault::registration {
namespace {

// The program name is quoted and holds blanks, so every parse built from it also checks that a
// quoted name is skipped whole.
const std::u16string kProgram = u"\"C:\\Program Files\\Tarnvault\\Marksetter.exe\"";

// Callers give only the items after the program name; one blank separates the two parts.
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
  // The last item is read as a signed decimal `int`.
  EXPECT_EQ(install->icon_index, 0);

  // Unquoted items, extra blanks and an unquoted program name work as well.
  const auto remove = ParseMarksetterCommandLine(
      u"Marksetter.exe   D\tC:\\x\\VQTK.exe .vqt Tarnvault \"Tarnvault document\" -12  ");
  // The tab separates items just as blanks do, and a leading minus is accepted in the icon index.
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->action, MarksetterAction::kRemove);
  EXPECT_EQ(remove->path, u"C:\\x\\VQTK.exe");
  EXPECT_EQ(remove->icon_index, -12);
}

TEST(MarksetterCommand, MalformedLinesAreRefused) {
  // Each case changes one thing in an otherwise good six-item line. Only `I` and `D` pass as
  // actions. The index must be an optional minus followed by ASCII digits only, and the value must
  // fit in 32 bits.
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
    // The message narrows each UTF-16 unit to `char`, so it reads correctly only for ASCII cases.
    EXPECT_FALSE(ParseMarksetterCommandLine(Line(items)))
        << std::string(items, items + std::char_traits<char16_t>::length(items));
  }
}

TEST(MarksetterCommand, IconIndexRange) {
  // These are the two ends of the 32-bit range, written unquoted.
  const auto high = ParseMarksetterCommandLine(Line(u"I p .vqt T d 2147483647"));
  const auto low = ParseMarksetterCommandLine(Line(u"I p .vqt T d -2147483648"));
  ASSERT_TRUE(high);
  ASSERT_TRUE(low);
  EXPECT_EQ(high->icon_index, 2147483647);
  // `-2147483647 - 1` keeps the expected value an `int`, because the literal 2147483648 does not
  // fit in one.
  EXPECT_EQ(low->icon_index, -2147483647 - 1);
}

TEST(MarksetterCommand, SplitsAsWindowsProgramsDo) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> items;
  };
  // Inside arguments, backslashes are literal unless they run into a quote. Then 2n backslashes
  // give n and the quote toggles quoting, while 2n+1 give n and a literal quote. For example,
  // `a\\"b c"` gives `a\`, opens a quote and yields `a\b c`. The program name ends at its closing
  // quote or a blank and keeps every backslash. An unclosed quote runs to the end of the line.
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
  // Splitting stops at an embedded NUL, so the five units `m a\0b` give only `m` and `a`.
  EXPECT_EQ(SplitCommandLine(std::u16string_view(u"m a\0b", 5)),
            (std::vector<std::u16string>{u"m", u"a"}));
}

// The program copy's path as the helper finds it.
const std::u16string kOwn = u"C:\\ProgramData\\Tarnvault\\VQTK.exe";

// ASCII letters without regard to case, as a stand-in for the system's
// comparison.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  // Only `A` to `Z` are folded, so non-ASCII letters must match exactly.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
  // Strings of different lengths never match, even when one is only longer by trailing characters.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

TEST(MarksetterCommand, IconProgramPathIsBuiltAsTheMainProgramBuildsIt) {
  // Both forms give the same path, so trailing backslashes on the folder leave no empty name in
  // the result.
  EXPECT_EQ(IconProgramPathIn(u"C:\\ProgramData"), kOwn);
  EXPECT_EQ(IconProgramPathIn(u"C:\\ProgramData\\\\"), kOwn);
}

TEST(MarksetterCommand, PlainFullPaths) {
  // Either drive-letter case is accepted. Names may hold inner dots and blanks, may be non-ASCII,
  // and may begin with a dot.
  for (const char16_t* path : {u"C:\\ProgramData\\Tarnvault\\VQTK.exe", u"z:\\a", u"C:\\a b\\c.d.e",
                               u"C:\\日本\\ファイル.exe", u"C:\\.hidden\\x"}) {
    const std::u16string text(path);
    EXPECT_TRUE(IsPlainFullPath(text)) << std::string(text.begin(), text.end());
  }
  // Only the form letter, colon, backslash passes. After it, every name must be non-empty, must
  // not be `.` or `..`, must not end in a dot or blank, and must hold none of `:` `/` `*` `?` `"`
  // or a tab.
  const char16_t* const refused[] = {
      u"",
      u"C:",
      u"C:\\",                     // a drive, no file
      u"C:VQTK.exe",               // relative to the drive's folder
      u"\\ProgramData\\VQTK.exe",  // relative to the drive
      u"ProgramData\\VQTK.exe",
      u"1:\\VQTK.exe",
      u"\\\\?\\C:\\ProgramData\\VQTK.exe",     // the long form
      u"\\\\server\\share\\VQTK.exe",          // a network path
      u"C:\\ProgramData\\..\\Windows\\x.exe",  // a step up
      u"C:\\ProgramData\\.\\VQTK.exe",
      u"C:\\ProgramData\\\\VQTK.exe",  // an empty name
      u"C:\\ProgramData\\",            // ends in a backslash
      u"C:\\ProgramData\\VQTK.exe.",   // Windows drops the dot
      u"C:\\ProgramData\\VQTK.exe ",   // and the blank
      u"C:\\ProgramData.\\VQTK.exe",
      u"C:\\ProgramData\\VQTK.exe:evil",  // a stream
      u"C:\\ProgramData\\VQTK.exe::$DATA",
      u"C:/ProgramData/VQTK.exe",  // slashes
      u"C:\\ProgramData/VQTK.exe",
      u"C:\\Program*\\VQTK.exe",
      u"C:\\ProgramData\\VQTK?.exe",
      u"C:\\Pro\"gramData\\VQTK.exe",
      u"C:\\ProgramData\\VQTK.exe\t",
  };
  for (const char16_t* path : refused) {
    const std::u16string text(path);
    EXPECT_FALSE(IsPlainFullPath(text)) << std::string(text.begin(), text.end());
  }
}

// Fills every field with the main program's own registration, so each case below can alter exactly
// one field.
MarksetterCommand MainProgramRequest(MarksetterAction action) {
  MarksetterCommand command;
  command.action = action;
  command.path = kOwn;
  command.extension = u".vqt";
  command.prog_id = u"Tarnvault";
  command.description = u"Tarnvault document";
  command.icon_index = 0;
  return command;
}

TEST(MarksetterCommand, OnlyTheMainProgramsRegistrationIsAccepted) {
  for (const MarksetterAction action : {MarksetterAction::kInstall, MarksetterAction::kRemove}) {
    // Installing and removing are accepted for the same fields.
    EXPECT_TRUE(IsOwnRegistration(MainProgramRequest(action), kOwn, SameIgnoringAsciiCase));
  }
  // The same file in other letters: the same name to Windows.
  MarksetterCommand other_case = MainProgramRequest(MarksetterAction::kRemove);
  other_case.path = u"c:\\PROGRAMDATA\\tarnvault\\vqtk.EXE";
  // Only the path goes through the comparison function. The `.VQT` and `tarnvault` cases below
  // show the other fields must match letter for letter.
  EXPECT_TRUE(IsOwnRegistration(other_case, kOwn, SameIgnoringAsciiCase));

  struct Case {
    const char* what;
    void (*change)(MarksetterCommand&);
  };
  // The path cases show that the request path must itself be plain. `x\..\` leads back to the
  // right file yet is still refused.
  const Case cases[] = {
      {"other extension", [](MarksetterCommand& c) { c.extension = u".zzvictim"; }},
      {"extension in capitals", [](MarksetterCommand& c) { c.extension = u".VQT"; }},
      {"other ProgID", [](MarksetterCommand& c) { c.prog_id = u"victimclass"; }},
      {"ProgID in other letters", [](MarksetterCommand& c) { c.prog_id = u"tarnvault"; }},
      {"other description", [](MarksetterCommand& c) { c.description = u"x"; }},
      {"other index", [](MarksetterCommand& c) { c.icon_index = 1; }},
      {"other file", [](MarksetterCommand& c) { c.path = u"C:\\victim.txt"; }},
      {"another copy",
       [](MarksetterCommand& c) { c.path = u"D:\\ProgramData\\Tarnvault\\VQTK.exe"; }},
      {"a step up and back",
       [](MarksetterCommand& c) { c.path = u"C:\\ProgramData\\x\\..\\Tarnvault\\VQTK.exe"; }},
      {"a trailing dot", [](MarksetterCommand& c) { c.path += u"."; }},
      {"a trailing blank", [](MarksetterCommand& c) { c.path += u" "; }},
      {"a stream", [](MarksetterCommand& c) { c.path += u":x"; }},
      {"slashes", [](MarksetterCommand& c) { c.path = u"C:/ProgramData/Tarnvault/VQTK.exe"; }},
      {"the long form", [](MarksetterCommand& c) { c.path = u"\\\\?\\" + c.path; }},
      {"the folder", [](MarksetterCommand& c) { c.path = u"C:\\ProgramData\\Tarnvault"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarksetterCommand command = MainProgramRequest(MarksetterAction::kRemove);
    c.change(command);
    // Each case starts from a fresh good request, so that one change alone is what causes the
    // refusal.
    EXPECT_FALSE(IsOwnRegistration(command, kOwn, SameIgnoringAsciiCase));
  }
  // Nothing is accepted when the helper's own path is not a plain one.
  EXPECT_FALSE(IsOwnRegistration(MainProgramRequest(MarksetterAction::kInstall),
                                 u"C:\\ProgramData\\..\\VQTK.exe", SameIgnoringAsciiCase));
}

}  // namespace
}  // namespace tarnvault::registration
