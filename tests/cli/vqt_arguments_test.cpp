// The vqt argument parser on its own: each command line gives exactly one
// answer, without a file or a console in sight.
#include "cli/vqt_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnvault {
namespace {

using What = ParsedVqtArguments::What;

// For failure messages only: the cases are ASCII.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Brackets around each argument keep empty and space-holding arguments visible: {u"encrypt", u""}
// shows as "vqt [encrypt] []".
std::string Show(const std::vector<std::u16string>& argv) {
  std::string out = "vqt";
  for (const std::u16string& arg : argv) out += " [" + Narrow(arg) + "]";
  return out;
}

// EXPECT rather than ASSERT, so one mismatched case reports every differing field, not only the
// first.
void ExpectSame(const VqtArguments& got, const VqtArguments& want) {
  EXPECT_EQ(got.command, want.command);
  EXPECT_EQ(got.path, want.path);
  EXPECT_EQ(got.output_folder, want.output_folder);
  EXPECT_EQ(got.password_file, want.password_file);
  EXPECT_EQ(got.stub, want.stub);
  EXPECT_EQ(got.sfx, want.sfx);
  EXPECT_EQ(got.force, want.force);
  EXPECT_EQ(got.overwrite, want.overwrite);
  EXPECT_EQ(got.threads, want.threads);
}

// Lets tests pass a braced list such as Parse({word}), which builds the vector of std::u16string
// from C strings.
ParsedVqtArguments Parse(const std::vector<std::u16string>& argv) {
  return ParseVqtArguments(argv);
}

// Each case names the expected command and path; set changes only the fields that differ from a
// default-constructed VqtArguments, so {} means every other field keeps its default.
TEST(VqtArguments, CommandsWithTheirOptions) {
  struct Case {
    std::vector<std::u16string> argv;
    VqtCommand command;
    std::u16string path;
    // What differs from the defaults.
    std::function<void(VqtArguments&)> set;
  };
  // "--threads 07" below is accepted as 7, while "--threads=007" is rejected by the threads test
  // further down, so a leading zero alone does not make a value invalid.
  const Case cases[] = {
      {{u"encrypt", u"a"}, VqtCommand::kEncrypt, u"a", {}},
      {{u"encrypt", u"-o", u"out", u"--password-file", u"pw", u"--force", u"--threads", u"4", u"a"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) {
         a.output_folder = u"out";
         a.password_file = u"pw";
         a.force = true;
         a.threads = 4;
       }},
      // Options after the operand, and the "--name=value" form.
      {{u"encrypt", u"a", u"--sfx", u"--stub=s.bin"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) {
         a.sfx = true;
         a.stub = u"s.bin";
       }},
      {{u"decrypt", u"--overwrite=all", u"x.vqt"},
       VqtCommand::kDecrypt,
       u"x.vqt",
       [](VqtArguments& a) { a.overwrite = OverwriteMode::kAll; }},
      {{u"decrypt", u"--overwrite", u"ask", u"x.vqt"},
       VqtCommand::kDecrypt,
       u"x.vqt",
       [](VqtArguments& a) { a.overwrite = OverwriteMode::kAsk; }},
      {{u"decrypt", u"x.vqt", u"--overwrite", u"none", u"--password-file", u"-"},
       VqtCommand::kDecrypt,
       u"x.vqt",
       [](VqtArguments& a) {
         a.overwrite = OverwriteMode::kNone;
         a.password_file = u"-";
       }},
      {{u"verify", u"--threads=64", u"x.vqt"},
       VqtCommand::kVerify,
       u"x.vqt",
       [](VqtArguments& a) { a.threads = 64; }},
      {{u"verify", u"--threads", u"07", u"x.vqt"},
       VqtCommand::kVerify,
       u"x.vqt",
       [](VqtArguments& a) { a.threads = 7; }},
      {{u"list", u"x.vqt"}, VqtCommand::kList, u"x.vqt", {}},
      // "--" ends the options; "-" alone is an operand.
      {{u"encrypt", u"--", u"--force"}, VqtCommand::kEncrypt, u"--force", {}},
      {{u"encrypt", u"--", u"--help"}, VqtCommand::kEncrypt, u"--help", {}},
      {{u"encrypt", u"-"}, VqtCommand::kEncrypt, u"-", {}},
      // A value is taken as it is, even one that looks like an option.
      {{u"encrypt", u"-o", u"--force", u"a"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) { a.output_folder = u"--force"; }},
      {{u"encrypt", u"--password-file=", u"a"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) { a.password_file = u""; }},
      {{u"encrypt", u"--password-file=a=b", u"a"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) { a.password_file = u"a=b"; }},
      // The last of a repeated option counts.
      {{u"encrypt", u"--threads", u"2", u"--threads", u"3", u"a"},
       VqtCommand::kEncrypt,
       u"a",
       [](VqtArguments& a) { a.threads = 3; }},
      // Names are UTF-16 as they come, not only ASCII.
      {{u"list", u"r\u00E9sum\u00E9 \U0001F512.vqt"},
       VqtCommand::kList,
       u"r\u00E9sum\u00E9 \U0001F512.vqt",
       {}},
  };
  for (const Case& c : cases) {
    // Every failure inside this iteration is tagged with the command line, since the cases share
    // one test.
    SCOPED_TRACE(Show(c.argv));
    VqtArguments want;
    want.command = c.command;
    want.path = c.path;
    // A case written with {} leaves set empty; calling an empty std::function would throw
    // std::bad_function_call.
    if (c.set) c.set(want);
    const ParsedVqtArguments parsed = Parse(c.argv);
    // ASSERT ends the whole test on the first case that does not parse to kRun, since args would
    // then not be meaningful; the parser's error is streamed to explain why.
    ASSERT_EQ(parsed.what, What::kRun) << Narrow(parsed.error);
    ExpectSame(parsed.args, want);
  }
}

// -h or --help anywhere before "--" is help, whatever else the line holds.
TEST(VqtArguments, HelpAnywhere) {
  // Help wins even over an unknown command, an unknown option or extra operands; "-o --help" is
  // help although "-o --force" makes --force the value of -o, and in "-o -- --help" the "--" is
  // consumed as the value of -o, so it does not end the options.
  const std::vector<std::u16string> cases[] = {
      {u"help"},
      {u"--help"},
      {u"-h"},
      {u"help", u"encrypt"},
      {u"decrypt", u"--help"},
      {u"encrypt", u"a", u"-h"},
      {u"bogus", u"--help"},
      {u"encrypt", u"--bogus", u"-h"},
      {u"encrypt", u"a", u"b", u"--help"},
      {u"list", u"--threads", u"2", u"-h"},
      {u"encrypt", u"-o", u"--help"},
      {u"encrypt", u"-o", u"--", u"--help"},
      {u"version", u"--help"},
      {u"--version", u"-h"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(Show(argv));
    // Only what is checked here; args and error are left untested for help.
    EXPECT_EQ(Parse(argv).what, What::kHelp);
  }
}

TEST(VqtArguments, Version) {
  for (const char16_t* word : {u"version", u"--version"}) {
    EXPECT_EQ(Parse({word}).what, What::kVersion);
    // One extra operand after either spelling is a usage error, and the message repeats the word
    // as it was typed.
    const ParsedVqtArguments extra = Parse({word, u"x"});
    EXPECT_EQ(extra.what, What::kUsageError);
    EXPECT_EQ(extra.error, std::u16string(word) + u" takes no arguments");
  }
  // After a command, --version is an ordinary option name, rejected like any unknown one.
  EXPECT_EQ(Parse({u"encrypt", u"--version", u"a"}).error,
            u"unknown option '--version' for encrypt");
}

TEST(VqtArguments, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::u16string> argv;
    std::u16string error;
  };
  // Commands and --overwrite values are case sensitive ("Encrypt", "ALL"); only "--name=value" is
  // split at '=', so "--bogus=1" reports just "--bogus" but "-o=x" is reported whole; a leading
  // "--" is taken as the command, so the later --help is not help. Control characters replaced
  // with U+FFFD include C0 ones (\n, \r, ESC, \t), DEL and C1 ones such as U+009B.
  const Case cases[] = {
      {{}, u"no command given"},
      {{u"bogus"}, u"unknown command 'bogus'"},
      {{u"Encrypt", u"a"}, u"unknown command 'Encrypt'"},
      {{u"encrypt"}, u"no PATH given"},
      {{u"encrypt", u"a", u"b"}, u"more than one PATH given"},
      {{u"encrypt", u""}, u"PATH is empty"},
      {{u"encrypt", u"--bogus", u"a"}, u"unknown option '--bogus' for encrypt"},
      {{u"encrypt", u"--bogus=1", u"a"}, u"unknown option '--bogus' for encrypt"},
      {{u"encrypt", u"-o=x", u"a"}, u"unknown option '-o=x' for encrypt"},
      {{u"encrypt", u"--overwrite", u"all", u"a"}, u"unknown option '--overwrite' for encrypt"},
      {{u"decrypt", u"--force", u"a"}, u"unknown option '--force' for decrypt"},
      {{u"list", u"--password-file", u"p", u"a"}, u"unknown option '--password-file' for list"},
      {{u"list", u"--threads", u"2", u"a"}, u"unknown option '--threads' for list"},
      {{u"verify", u"-o", u"d", u"a"}, u"unknown option '-o' for verify"},
      {{u"encrypt", u"-o"}, u"option '-o' needs a value"},
      {{u"encrypt", u"a", u"--password-file"}, u"option '--password-file' needs a value"},
      {{u"encrypt", u"--force=yes", u"a"}, u"option '--force' takes no value"},
      {{u"encrypt", u"--stub", u"s", u"a"}, u"--stub is only used with --sfx"},
      {{u"decrypt", u"--overwrite", u"maybe", u"a"},
       u"--overwrite takes ask, all or none, not 'maybe'"},
      {{u"decrypt", u"--overwrite=ALL", u"a"}, u"--overwrite takes ask, all or none, not 'ALL'"},
      {{u"--", u"--help"}, u"unknown command '--'"},
      // A control character in a quoted argument shows as U+FFFD: the
      // error stays one line and cannot steer a terminal.
      {{u"encrypt", u"--a\nb", u"x"}, u"unknown option '--a\uFFFDb' for encrypt"},
      {{u"b\x1B[31m\r"}, u"unknown command 'b\uFFFD[31m\uFFFD'"},
      {{u"decrypt", u"--overwrite", u"\u009B2J\u007F", u"a"},
       u"--overwrite takes ask, all or none, not '\uFFFD2J\uFFFD'"},
      {{u"encrypt", u"--threads=\t", u"a"}, u"--threads takes a number from 1 to 64, not '\uFFFD'"},
      // Other characters stay as they are.
      {{u"r\u00E9sum\u00E9"}, u"unknown command 'r\u00E9sum\u00E9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.argv));
    // Both the kind and the exact message are checked, so changing any wording needs the matching
    // case changed here.
    const ParsedVqtArguments parsed = Parse(c.argv);
    EXPECT_EQ(parsed.what, What::kUsageError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(VqtArguments, ThreadsTakesOneToSixtyFourInPlainDigits) {
  // Rejected: 0 and 65, just outside the range; signs, hex, blanks and an empty value; the
  // full-width digit U+FF14, which is not an ASCII digit; and 4294967298, which is 2^32 + 2, so a
  // parser that wrapped a 32-bit count would have accepted it as 2.
  for (const char16_t* value : {u"0", u"65", u"99", u"", u"two", u"-1", u"+2", u"0x4", u" 4", u"4 ",
                                u"007", u"4294967298", u"\uFF14" /* a full-width digit */}) {
    // The "=" form lets the empty value reach the parser as an option that has an empty value; the
    // error must quote the value verbatim.
    const std::vector<std::u16string> argv{u"encrypt", u"--threads=" + std::u16string(value), u"a"};
    SCOPED_TRACE(Show(argv));
    const ParsedVqtArguments parsed = Parse(argv);
    EXPECT_EQ(parsed.what, What::kUsageError);
    EXPECT_EQ(parsed.error,
              u"--threads takes a number from 1 to 64, not '" + std::u16string(value) + u"'");
  }
}

TEST(VqtArguments, UsageFitsATerminal) {
  ASSERT_FALSE(kVqtUsage.empty());
  // The trailing newline matters to the loop below: a final line without one would never be
  // measured.
  EXPECT_EQ(kVqtUsage.back(), u'\n');
  std::size_t start = 0;
  for (std::size_t end = kVqtUsage.find(u'\n'); end != std::u16string_view::npos;
       start = end + 1, end = kVqtUsage.find(u'\n', start)) {
    // The length counts UTF-16 code units without the newline, so 79 is the longest line allowed.
    EXPECT_LE(end - start, 79u) << Narrow(kVqtUsage.substr(start, end - start));
  }
}

}  // namespace
}  // namespace tarnvault
