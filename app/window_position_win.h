// The Windows half of the window position (window_position.h): the screen
// and its monitors as the system reports them, and the position file read
// and written in the user's temporary folder.
//
// Windows only.
#pragma once

#include <optional>

#include "app/window_position.h"

namespace tarnvault {

// The place for a window of `window` size: the position file's when it
// holds a usable one, else the default place. No value when the temporary
// folder is unknown, and the caller keeps the place it has.
std::optional<ScreenPoint> ReadWindowPlace(ScreenSize window);

// Writes the position file for a window at `place`. A file that cannot be
// written is left as it is: the place is a convenience, not worth a
// message.
void WriteWindowPlace(ScreenPoint place);

}  // namespace tarnvault
