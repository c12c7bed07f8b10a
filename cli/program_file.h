// Where the running vqt program's own file is, so that it can find the files
// installed with it.
#pragma once

#include <optional>
#include <string>

namespace tarnvault {

// The full path of the running program's file; no value when the system
// cannot give it whole (never a path cut to fit a buffer, which would name
// another file).
std::optional<std::u16string> ProgramFile();

}  // namespace tarnvault
