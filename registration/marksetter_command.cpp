/*
 * Checks the helper's command line without acting on anything. SplitCommandLine breaks the text
 * into items, and ParseMarksetterCommandLine turns exactly seven of them into a MarksetterCommand.
 * IsOwnRegistration then accepts that command only when every value matches the fixed registration
 * and its path, checked with IsPlainFullPath, names the program copy whose path IconProgramPathIn
 * builds. Each function works only on the strings it is given.
 */
#include "registration/marksetter_command.h"

#include <climits>

namespace tarnvault::registration {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A decimal 32-bit integer written as an optional '-' and at least one
// digit.
std::optional<int> ParseIconIndex(std::u16string_view text) {
  // Examples: "-2147483648" gives INT_MIN, while "2147483648", "-", "+5", " 5" and "" are refused.
  // Leading zeros pass, so "007" gives 7.
  const bool negative = !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // Stopping once the value passes INT_MAX + 1 keeps a long digit string from overflowing long
    // long. INT_MAX + 1 itself must pass here, because its negative is INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// One name of a plain full path.
bool IsPlainName(std::u16string_view name) {
  // A trailing dot or blank also rules out "." and "..".
  if (name.empty() || name.back() == u'.' || name.back() == u' ')
    return false;  // also "." and ".."
  for (char16_t c : name) {
    if (c < 0x20) return false;
    if (std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line) {
  // Anything after a NUL is ignored.
  if (const std::size_t nul = command_line.find(u'\0'); nul != std::u16string_view::npos) {
    command_line = command_line.substr(0, nul);
  }
  std::vector<std::u16string> items;
  std::size_t at = 0;

  // The program name knows no backslash rules: a path ends in backslashes.
  std::u16string program;
  if (!command_line.empty() && command_line.front() == u'"') {
    const std::size_t close = command_line.find(u'"', 1);
    // Without a closing quote, the program name is the rest of the line and no items follow.
    // Backslashes in the program name are kept as they are.
    program = command_line.substr(1, close == std::u16string_view::npos ? close : close - 1);
    at = close == std::u16string_view::npos ? command_line.size() : close + 1;
  } else {
    while (at < command_line.size() && !IsBlank(command_line[at]))
      program.push_back(command_line[at++]);
  }
  items.push_back(std::move(program));

  for (;;) {
    while (at < command_line.size() && IsBlank(command_line[at])) ++at;
    if (at >= command_line.size()) break;
    std::u16string item;
    bool quoted = false;
    while (at < command_line.size() && (quoted || !IsBlank(command_line[at]))) {
      // Example: a\\\"b has three backslashes before the quote, which give one backslash and a
      // literal quote, so the item is a\"b. \\"a b" gives one backslash and opens a group, so the
      // item is \a b.
      std::size_t backslashes = 0;
      while (at < command_line.size() && command_line[at] == u'\\') {
        ++backslashes;
        ++at;
      }
      if (at < command_line.size() && command_line[at] == u'"') {
        item.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          item.push_back(u'"');
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        item.append(backslashes, u'\\');
        // A blank outside quotes ends the item without being consumed; the outer loop skips it.
        if (at < command_line.size() && (quoted || !IsBlank(command_line[at]))) {
          item.push_back(command_line[at++]);
        }
      }
    }
    // A pair of quotes with nothing between them still yields an empty item, which counts toward
    // the seven.
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<MarksetterCommand> ParseMarksetterCommandLine(std::u16string_view command_line) {
  std::vector<std::u16string> items = SplitCommandLine(command_line);
  // The program name plus exactly six arguments. "I" and "D" are compared case-sensitively, so "i"
  // is refused.
  if (items.size() != 7) return std::nullopt;

  MarksetterCommand command;
  if (items[1] == u"I") {
    command.action = MarksetterAction::kInstall;
  } else if (items[1] == u"D") {
    command.action = MarksetterAction::kRemove;
  } else {
    return std::nullopt;
  }
  const std::optional<int> icon_index = ParseIconIndex(items[6]);
  if (!icon_index) return std::nullopt;

  command.path = std::move(items[2]);
  command.extension = std::move(items[3]);
  command.prog_id = std::move(items[4]);
  command.description = std::move(items[5]);
  command.icon_index = *icon_index;
  return command;
}

std::u16string IconProgramPathIn(std::u16string_view common_app_data) {
  while (!common_app_data.empty() && common_app_data.back() == u'\\') {
    common_app_data.remove_suffix(1);
  }
  std::u16string path(common_app_data);
  path += u'\\';
  path += kIconFolderName;
  path += u'\\';
  path += kIconProgramName;
  return path;
}

bool IsPlainFullPath(std::u16string_view path) {
  // At least four units, so a name must follow the "C:\" prefix.
  if (path.size() < 4 || !IsDriveLetter(path[0]) || path[1] != u':' || path[2] != u'\\') {
    return false;
  }
  path.remove_prefix(3);
  for (;;) {
    const std::size_t end = path.find(u'\\');
    // A doubled or trailing backslash leaves an empty name, which IsPlainName refuses.
    if (!IsPlainName(path.substr(0, end))) return false;
    if (end == std::u16string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

bool IsOwnRegistration(const MarksetterCommand& command, std::u16string_view own_program_path,
                       SamePathText same) {
  // The && order runs same only when it is non-null and both texts are plain full paths, so the
  // comparison never sees a relative, device or stream form. An own path that is not plain makes
  // every command refused.
  return command.extension == kTypeExtension && command.prog_id == kTypeProgId &&
         command.description == kTypeDescription && command.icon_index == kTypeIconIndex &&
         same != nullptr && IsPlainFullPath(own_program_path) && IsPlainFullPath(command.path) &&
         same(command.path, own_program_path);
}

}  // namespace tarnvault::registration
