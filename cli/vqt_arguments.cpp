/*
 * Reads vqt's command line into a ParsedVqtArguments without touching files or the console.
 * ParseVqtArguments settles help and version first, then maps the command word, then walks the
 * remaining arguments. Each argument of two or more characters that starts with '-' is looked up
 * in kOptions, which says which commands accept the option and whether it takes a value; every
 * other argument is collected as a path. UsageError builds each early return, and Quoted keeps a
 * quoted argument on one harmless line. The final checks require exactly one non-empty PATH and
 * allow --stub only together with --sfx.
 */
#include "cli/vqt_arguments.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace tarnvault {

// Every line ends in '\n', the last one included, so the text can be written out as it is.
const std::u16string_view kVqtUsage =
    u"Usage:\n"
    u"  vqt encrypt [-o DIR] [--sfx [--stub FILE]] [--password-file FILE] [--force]\n"
    u"              [--threads N] PATH\n"
    u"  vqt decrypt [-o DIR] [--password-file FILE] [--overwrite ask|all|none]\n"
    u"              [--threads N] PATH\n"
    u"  vqt list PATH\n"
    u"  vqt verify [--password-file FILE] [--threads N] PATH\n"
    u"  vqt help | -h | --help\n"
    u"  vqt version | --version\n"
    u"\n"
    u"encrypt  compresses and encrypts the file or folder PATH into PATH.vqt, or\n"
    u"         with --sfx into the self-decrypting program PATH.exe\n"
    u"decrypt  extracts a container (.vqt) or a self-decrypting program (.exe)\n"
    u"list     shows the files and folders a container holds (no password needed)\n"
    u"verify   checks the password and every file of a container, writing nothing\n"
    u"help     shows this text, as -h or --help does anywhere on the line\n"
    u"version  shows the version of vqt\n"
    u"\n"
    u"Options:\n"
    u"  -o DIR                write into DIR (default: the folder that holds PATH)\n"
    u"  --password-file FILE  take the password from the first line of FILE\n"
    u"                        (- for standard input); without it vqt asks on\n"
    u"                        the terminal\n"
    u"  --sfx                 write a self-decrypting program whose first part is\n"
    u"                        the stub program installed with vqt\n"
    u"  --stub FILE           with --sfx: take the stub from FILE instead\n"
    u"                        (exactly 785408 bytes)\n"
    u"  --force               replace an existing output file\n"
    u"  --overwrite MODE      files that already exist when decrypting: ask (the\n"
    u"                        default on a terminal), all (replace them) or none\n"
    u"                        (keep them; the default otherwise)\n"
    u"  --threads N           compress or decompress on N threads, 1 to 64\n"
    u"                        (default: one per processor); the container\n"
    u"                        is the same whatever N is\n"
    u"\n"
    u"A password is 1 to 64 ASCII characters.\n"
    u"\n"
    u"Exit status: 0 success, 1 failure, 2 wrong usage, 3 wrong password,\n"
    u"4 not a container or a damaged one, 5 cancelled or refused.\n";

namespace {

enum class Option { kOutput, kPasswordFile, kSfx, kStub, kForce, kOverwrite, kThreads };

// `commands` lists the commands that accept the option. A known name used with any other command
// is reported exactly like an unknown name.
struct OptionSpec {
  std::u16string_view name;
  Option option;
  bool takes_value;
  std::initializer_list<VqtCommand> commands;
};

// Names are matched exactly. Only arguments that start with "--" are split at '=', so "-o=x" is
// looked up whole and fails as unknown.
const OptionSpec kOptions[] = {
    {u"-o", Option::kOutput, true, {VqtCommand::kEncrypt, VqtCommand::kDecrypt}},
    {u"--password-file",
     Option::kPasswordFile,
     true,
     {VqtCommand::kEncrypt, VqtCommand::kDecrypt, VqtCommand::kVerify}},
    {u"--sfx", Option::kSfx, false, {VqtCommand::kEncrypt}},
    {u"--stub", Option::kStub, true, {VqtCommand::kEncrypt}},
    {u"--force", Option::kForce, false, {VqtCommand::kEncrypt}},
    {u"--overwrite", Option::kOverwrite, true, {VqtCommand::kDecrypt}},
    {u"--threads",
     Option::kThreads,
     true,
     {VqtCommand::kEncrypt, VqtCommand::kDecrypt, VqtCommand::kVerify}},
};

// std::to_string yields ASCII digits only, so widening each char to char16_t gives the same
// digits.
std::u16string Decimal(unsigned value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A decimal number from 1 to kMaxVqtThreads, digits only.
std::optional<unsigned> ParseThreads(std::u16string_view text) {
  // Two digits are enough for kMaxVqtThreads (64), and the length limit also keeps n from
  // overflowing. For example, "064" fails on length, "0" and "65" fail the range check, and "8"
  // gives 8.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - u'0');
  }
  if (n < 1 || n > kMaxVqtThreads) return std::nullopt;
  return n;
}

ParsedVqtArguments UsageError(std::u16string error) {
  ParsedVqtArguments parsed;
  parsed.what = ParsedVqtArguments::What::kUsageError;
  parsed.error = std::move(error);
  return parsed;
}

bool IsHelpOption(std::u16string_view arg) { return arg == u"--help" || arg == u"-h"; }

// An argument inside quotes for an error line. A control character (a line
// break, an escape sequence) shows as U+FFFD: the error stays one line, and
// an argument cannot steer the terminal it is shown on.
std::u16string Quoted(std::u16string_view arg) {
  std::u16string out = u"'";
  for (const char16_t c : arg) {
    // Covers C0 controls (below 0x20), DEL (0x7F) and the C1 controls (0x80 to 0x9F).
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    out.push_back(control ? u'\xFFFD' : c);
  }
  out.push_back(u'\'');
  return out;
}

}  // namespace

ParsedVqtArguments ParseVqtArguments(std::span<const std::u16string> argv) {
  ParsedVqtArguments parsed;
  if (argv.empty()) return UsageError(u"no command given");
  // Only arguments before the first "--" can ask for help, so a file named "-h" after "--" stays
  // an operand.
  const auto options_end = std::find(argv.begin(), argv.end(), u"--");
  // Help is checked before the command word is validated, so "vqt bogus -h" gets the usage, and
  // "vqt version --help" gets help rather than the version.
  if (argv[0] == u"help" || std::any_of(argv.begin(), options_end, IsHelpOption)) {
    parsed.what = ParsedVqtArguments::What::kHelp;
    return parsed;
  }
  if (argv[0] == u"version" || argv[0] == u"--version") {
    if (argv.size() > 1) return UsageError(argv[0] + u" takes no arguments");
    parsed.what = ParsedVqtArguments::What::kVersion;
    return parsed;
  }
  VqtArguments& args = parsed.args;
  const std::u16string& command = argv[0];
  if (command == u"encrypt") {
    args.command = VqtCommand::kEncrypt;
  } else if (command == u"decrypt") {
    args.command = VqtCommand::kDecrypt;
  } else if (command == u"list") {
    args.command = VqtCommand::kList;
  } else if (command == u"verify") {
    args.command = VqtCommand::kVerify;
  } else {
    return UsageError(u"unknown command " + Quoted(command));
  }

  std::vector<std::u16string> paths;
  bool options_done = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::u16string& arg = argv[i];
    // A lone "-", an empty argument and anything not starting with '-' become operands, and after
    // "--" every argument does.
    if (options_done || arg.size() < 2 || arg[0] != u'-') {
      paths.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      options_done = true;
      continue;
    }
    // Seen here only when an option took the first "--" as its value.
    if (IsHelpOption(arg)) {
      parsed.what = ParsedVqtArguments::What::kHelp;
      return parsed;
    }
    std::u16string_view name = arg;
    std::optional<std::u16string> value;
    // The split happens at the first '=': "--threads=4" gives name "--threads" and value "4", and
    // "--overwrite=a=b" gives value "a=b".
    if (const std::size_t eq = arg.find(u'=');
        arg.starts_with(u"--") && eq != std::u16string::npos) {
      name = std::u16string_view(arg).substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const OptionSpec& s) { return s.name == name; });
    if (known == std::end(kOptions) || std::find(known->commands.begin(), known->commands.end(),
                                                 args.command) == known->commands.end()) {
      return UsageError(u"unknown option " + Quoted(name) + u" for " + command);
    }
    // A separate value is the next argument whatever it looks like: "-o --force" makes "--force"
    // the output folder.
    if (known->takes_value && !value) {
      if (i + 1 >= argv.size()) return UsageError(u"option " + Quoted(arg) + u" needs a value");
      // The pre-increment skips the consumed value so the loop does not read it again as an option
      // or operand.
      value = argv[++i];
    } else if (!known->takes_value && value) {
      // For example, "--sfx=yes" is rejected rather than taken as --sfx.
      return UsageError(u"option " + Quoted(name) + u" takes no value");
    }
    // A repeated option is not an error: the last occurrence wins, for example "--threads 2
    // --threads 8" gives 8.
    switch (known->option) {
      case Option::kOutput:
        // Dereferencing is sound because every option with takes_value has been given a value
        // above, possibly an empty one from "-o=" style "--name=".
        args.output_folder = *value;
        break;
      case Option::kPasswordFile:
        args.password_file = *value;
        break;
      case Option::kSfx:
        args.sfx = true;
        break;
      case Option::kStub:
        args.stub = *value;
        break;
      case Option::kForce:
        args.force = true;
        break;
      case Option::kOverwrite:
        if (*value == u"ask") {
          args.overwrite = OverwriteMode::kAsk;
        } else if (*value == u"all") {
          args.overwrite = OverwriteMode::kAll;
        } else if (*value == u"none") {
          args.overwrite = OverwriteMode::kNone;
        } else {
          return UsageError(u"--overwrite takes ask, all or none, not " + Quoted(*value));
        }
        break;
      case Option::kThreads:
        if (const auto n = ParseThreads(*value)) {
          args.threads = *n;
        } else {
          return UsageError(u"--threads takes a number from 1 to " + Decimal(kMaxVqtThreads) +
                            u", not " + Quoted(*value));
        }
        break;
    }
  }
  // Checked after the loop, so options may stand on either side of PATH.
  if (paths.size() != 1) {
    return UsageError(paths.empty() ? u"no PATH given" : u"more than one PATH given");
  }
  args.path = std::move(paths[0]);
  // Reached by an empty argument, which the loop treats as an operand because it is shorter than
  // two characters.
  if (args.path.empty()) return UsageError(u"PATH is empty");
  // Checked after the loop so option order does not matter: "--stub F --sfx" is accepted.
  if (args.stub && !args.sfx) return UsageError(u"--stub is only used with --sfx");
  return parsed;
}

}  // namespace tarnvault
