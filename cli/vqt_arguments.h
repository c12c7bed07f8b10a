// The arguments of vqt: what each command accepts and how a command line is
// read into them. Portable and free of side effects: the parser touches no
// file and no console, so a test or a fuzzer can give it any list of
// arguments and look at the answer alone. Whether a path exists, whether a
// password file can be read and whether a terminal is there to ask on is
// for the commands to find out (cli/vqt.cpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnvault {

enum class VqtCommand { kEncrypt, kDecrypt, kList, kVerify };

// --overwrite: kDefault when the option was not given, which the decrypt
// command turns into kAsk on a terminal and kNone elsewhere.
enum class OverwriteMode { kDefault, kAsk, kAll, kNone };

// More threads than this only cost memory: no machine vqt runs on gains
// from them.
inline constexpr unsigned kMaxVqtThreads = 64;

// One command with its options, as given. Options that the command does not
// take keep their defaults.
struct VqtArguments {
  VqtCommand command = VqtCommand::kEncrypt;
  std::u16string path;                          // never empty
  std::optional<std::u16string> output_folder;  // -o
  std::optional<std::u16string> password_file;  // "-" is standard input
  std::optional<std::u16string> stub;           // only with sfx; none: the installed one
  bool sfx = false;
  bool force = false;
  OverwriteMode overwrite = OverwriteMode::kDefault;
  unsigned threads = 0;  // 0: one per processor; otherwise 1 to kMaxVqtThreads
};

struct ParsedVqtArguments {
  enum class What {
    kRun,         // `args` holds a command to run
    kHelp,        // show the usage on standard output
    kVersion,     // show the version on standard output
    kUsageError,  // `error` says what is wrong: one line without its ending
                  // and without the "vqt: " in front; an argument it quotes
                  // shows its control characters as U+FFFD
  };
  What what = What::kRun;
  VqtArguments args;
  std::u16string error;
};

// Reads the arguments after the program name. The first is the command,
// or help, or version (also as --version, with nothing after it). Options
// may come before, after or between the operands, as "--name value" or
// "--name=value" (the short -o only as "-o value"); "--" ends the options,
// and "-" alone is an operand. Exactly one PATH is taken.
//
// "-h" or "--help" anywhere before a "--" asks for the usage, whatever the
// rest of the line holds, even where an option's value would stand: a user
// who adds it to a line that went wrong gets the usage, not the error.
ParsedVqtArguments ParseVqtArguments(std::span<const std::u16string> argv);

// The usage text, as `vqt help` prints it: several lines, each ended by '\n'.
extern const std::u16string_view kVqtUsage;

}  // namespace tarnvault
