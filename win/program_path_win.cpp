#include "win/program_path_win.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace tarnvault {

std::optional<std::wstring> ProgramPath() {
  // With its terminating NUL, the longest path any Windows call takes.
  constexpr std::size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A full buffer means the path was cut (the system says so with or
    // without a NUL, depending on its version).
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kLongestPath) return std::nullopt;
    path.resize(std::min(path.size() * 2, kLongestPath));
  }
}

}  // namespace tarnvault
