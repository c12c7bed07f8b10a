// The path of the running program's own file, read one way for every
// program: a growing buffer, so that a program deep in a folder tree still
// knows where it lies.
//
// Windows only.
#pragma once

#include <optional>
#include <string>

namespace tarnvault {

// The full path of the running program's file, however long up to the
// 32767 units of the longest path Windows has; no value when the system
// cannot give it. Never a path cut to fit a buffer: a cut path names another
// file or folder.
std::optional<std::wstring> ProgramPath();

}  // namespace tarnvault
