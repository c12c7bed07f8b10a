// The command line of Marksetter.exe, the helper that registers or removes
// the file type with administrator rights:
//
//   Marksetter.exe "I"|"D" "<program path>" "<extension>" "<ProgID>"
//                  "<description>" "<icon index>"
//
// I registers (AprSetIconW), D removes (AprRemoveIconW, which also deletes
// the program file). Marksetter runs with administrator rights and the
// library does whatever it is asked, so the helper is where the request is
// checked: it makes only the one registration the main program asks for, for
// the program copy it finds itself, and refuses every other line.
//
// Portable and free of side effects, so it is tested natively and can be
// fuzzed.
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
// The library returned 0, or the helper could not find the program copy's
// place.
inline constexpr int kMarksetterFailed = 1;
// A malformed line or another registration than the main program's: nothing
// was attempted, nothing touched.
inline constexpr int kMarksetterBadCommand = 2;

// The one registration Marksetter makes, as the main program asks for it.
inline constexpr std::u16string_view kTypeExtension = u".vqt";
inline constexpr std::u16string_view kTypeProgId = u"Tarnvault";
inline constexpr std::u16string_view kTypeDescription = u"Tarnvault document";
inline constexpr int kTypeIconIndex = 0;
// The program copy it names: <common application data>\Tarnvault\VQTK.exe.
inline constexpr std::u16string_view kIconFolderName = u"Tarnvault";
inline constexpr std::u16string_view kIconProgramName = u"VQTK.exe";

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

// <common_app_data>\Tarnvault\VQTK.exe, with any backslashes at the end of
// `common_app_data` dropped first, as the main program builds it.
std::u16string IconProgramPathIn(std::u16string_view common_app_data);

// True for a full path in the one form that names a file unambiguously:
// a drive letter, a colon, then backslash-separated names, each non-empty,
// none "." or "..", none ending in a dot or a blank (Windows drops those, so
// "VQTK.exe." names VQTK.exe), and no colon (a stream name), slash,
// wildcard, quote, '<', '>', '|' or control character anywhere after the
// drive. No "\\?\" or network form, no backslash at the end.
bool IsPlainFullPath(std::u16string_view path);

// Whether two path texts name the same path: the file system's comparison
// of names (Windows: ordinal, without regard to case).
using SamePathText = bool (*)(std::u16string_view, std::u16string_view);

// True when `command` asks for exactly the registration the main program
// makes: extension ".vqt", ProgID "Tarnvault", description "Tarnvault
// document" (each exactly so), icon index 0, and a program path that is a
// plain full path naming `own_program_path`, the program copy's path as the
// helper found it itself, by `same`. Either action. Whatever is accepted, the
// helper acts on `own_program_path`, never on the caller's text.
bool IsOwnRegistration(const MarksetterCommand& command, std::u16string_view own_program_path,
                       SamePathText same);

}  // namespace tarnvault::registration
