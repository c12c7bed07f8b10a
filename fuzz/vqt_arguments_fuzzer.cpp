// Feeds arbitrary argument lists to vqt's argument parser. Fails when an
// answer breaks what the commands rely on: a command to run without exactly
// one non-empty PATH taken from the arguments, an option that its command
// does not take, --stub without --sfx, a thread count out of range, a value
// that is not in the command line, an error without words or longer than
// one line or holding a control character, help not given for -h or --help
// before "--" (or given without them), the version for anything but a lone
// version or --version, or a different answer for the same arguments.
//
// Input: bytes, read into arguments. 0x00 starts the next argument; 0x01 up
// to the number of kTokens stand for that token, so that the fuzzer reaches
// every command and option, and "--name=value", in a few bytes; 0xFF is
// followed by one UTF-16LE unit, any unit (a lone surrogate too); every
// other byte is the unit of the same value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/vqt_arguments.h"

namespace {

using namespace tarnvault;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whether `value` is an argument, or what follows the first '=' of one.
bool FromCommandLine(const std::vector<std::u16string>& argv, const std::u16string& value) {
  return std::any_of(argv.begin(), argv.end(), [&](const std::u16string& arg) {
    if (arg == value) return true;
    const std::size_t eq = arg.find(u'=');
    return eq != std::u16string::npos && std::u16string_view(arg).substr(eq + 1) == value;
  });
}

void CheckValue(const std::vector<std::u16string>& argv, const std::optional<std::u16string>& value,
                bool allowed) {
  if (!value) return;
  Check(allowed);
  Check(FromCommandLine(argv, *value));
}

constexpr std::u16string_view kTokens[] = {
    u"encrypt",
    u"decrypt",
    u"list",
    u"verify",
    u"help",
    u"-h",
    u"--help",
    u"--",
    u"-",
    u"-o",
    u"--password-file",
    u"--sfx",
    u"--stub",
    u"--force",
    u"--overwrite",
    u"--threads",
    u"ask",
    u"all",
    u"none",
    u"=",
    u"version",
    u"--version",
};

bool Same(const ParsedVqtArguments& a, const ParsedVqtArguments& b) {
  return a.what == b.what && a.error == b.error && a.args.command == b.args.command &&
         a.args.path == b.args.path && a.args.output_folder == b.args.output_folder &&
         a.args.password_file == b.args.password_file && a.args.stub == b.args.stub &&
         a.args.sfx == b.args.sfx && a.args.force == b.args.force &&
         a.args.overwrite == b.args.overwrite && a.args.threads == b.args.threads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u16string> argv;
  if (size > 0) argv.emplace_back();
  for (std::size_t at = 0; at < size; ++at) {
    const std::uint8_t byte = data[at];
    if (byte == 0) {
      argv.emplace_back();
    } else if (byte <= std::size(kTokens)) {
      argv.back() += kTokens[byte - 1];
    } else if (byte == 0xFF && at + 2 < size) {
      argv.back().push_back(static_cast<char16_t>(data[at + 1] | (data[at + 2] << 8)));
      at += 2;
    } else {
      argv.back().push_back(byte);
    }
  }

  const ParsedVqtArguments parsed = ParseVqtArguments(argv);
  Check(Same(parsed, ParseVqtArguments(argv)));
  const auto is_help = [](const std::u16string& arg) { return arg == u"--help" || arg == u"-h"; };
  const auto options_end = std::find(argv.begin(), argv.end(), u"--");
  const bool help_asked = std::any_of(argv.begin(), options_end, is_help);
  Check(!help_asked || parsed.what == ParsedVqtArguments::What::kHelp);
  switch (parsed.what) {
    case ParsedVqtArguments::What::kHelp:
      Check(argv[0] == u"help" || std::any_of(argv.begin(), argv.end(), is_help));
      return 0;
    case ParsedVqtArguments::What::kVersion:
      Check(argv.size() == 1 && (argv[0] == u"version" || argv[0] == u"--version"));
      return 0;
    case ParsedVqtArguments::What::kUsageError:
      Check(!parsed.error.empty());
      Check(std::none_of(parsed.error.begin(), parsed.error.end(),
                         [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }));
      return 0;
    case ParsedVqtArguments::What::kRun:
      break;
  }
  const VqtArguments& args = parsed.args;
  const VqtCommand command = args.command;
  static constexpr std::u16string_view kNames[] = {u"encrypt", u"decrypt", u"list", u"verify"};
  Check(argv[0] == kNames[static_cast<int>(command)]);
  Check(!args.path.empty());
  Check(std::find(argv.begin() + 1, argv.end(), args.path) != argv.end());

  const bool encrypt = command == VqtCommand::kEncrypt;
  const bool decrypt = command == VqtCommand::kDecrypt;
  CheckValue(argv, args.output_folder, encrypt || decrypt);
  CheckValue(argv, args.password_file, command != VqtCommand::kList);
  CheckValue(argv, args.stub, encrypt);
  Check(args.sfx || !args.stub.has_value());
  Check(!args.force || encrypt);
  Check(args.overwrite == OverwriteMode::kDefault || decrypt);
  Check(args.threads <= kMaxVqtThreads);
  Check(args.threads == 0 || command != VqtCommand::kList);
  return 0;
}
