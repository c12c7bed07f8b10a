// Names stored in a container are outside input: they become file and folder
// names inside the output folder, so a name must never be able to reach
// anything else.
#pragma once

#include <string_view>

namespace tarnvault {

// True when `name` is one plain file or folder name on every platform we
// write to: not empty, not "." or "..", no '\', '/', ':', NUL or other
// control character, not ending in '.' or ' ' (Windows drops those, so the
// file would land under another name), at most 1024 units, and not a
// reserved Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also
// with an extension, like "nul.txt").
bool IsSafeRecordName(std::u16string_view name);

}  // namespace tarnvault
