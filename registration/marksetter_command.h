// The command line of Marksetter.exe, the helper that registers or removes
// the file type with administrator rights:
//
//   Marksetter.exe "I"|"D" "<program path>" "<extension>" "<ProgID>"
//                  "<description>" "<icon index>"
//
// I registers (AprSetIconW), D removes (AprRemoveIconW, which also deletes
// the program file). Portable and free of side effects, so it is tested
// natively and can be fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvault::registration {

enum class MarksetterAction { kInstall, kRemove };

struct MarksetterCommand {
  MarksetterAction action = MarksetterAction::kInstall;
  std::u16string path;
  std::u16string extension;
  std::u16string prog_id;
  std::u16string description;
  int icon_index = 0;
};

// Exit statuses of Marksetter.exe.
inline constexpr int kMarksetterDone = 0;
inline constexpr int kMarksetterFailed = 1;      // the library returned 0
inline constexpr int kMarksetterBadCommand = 2;  // nothing was attempted

// Splits a whole command line, program name first, into its items as
// Windows programs conventionally do (CommandLineToArgvW): the program name
// runs to its closing quote or to the first blank; after it, blanks separate
// items, double quotes group, 2n backslashes before a quote give n
// backslashes and the quote groups, 2n+1 give n backslashes and a literal
// quote, and other backslashes are literal. The text ends at a NUL.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The request on a whole command line; no value when it is malformed: not
// exactly six items after the program name, an action other than "I" or
// "D", or an icon index that is not a decimal 32-bit integer (an optional
// '-' and digits, nothing else).
std::optional<MarksetterCommand> ParseMarksetterCommandLine(std::u16string_view command_line);

}  // namespace tarnvault::registration
