/*
 * Wraps ProgramPath and copies each wchar_t, a UTF-16 unit on Windows, into a u16string.
 */
#include "cli/program_file.h"

#include "win/program_path_win.h"

namespace tarnvault {

std::optional<std::u16string> ProgramFile() {
  const std::optional<std::wstring> path = ProgramPath();
  if (!path) return std::nullopt;
  return std::u16string(path->begin(), path->end());
}

}  // namespace tarnvault
