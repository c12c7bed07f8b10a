// The system's own open dialog, which the main window's menu offers beside
// dropping: the user picks one file, folder or container, and the main
// window takes the picked path exactly as it takes a dropped one.
//
// Windows only. The calling thread must have COM set up apartment-threaded.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/context_menu.h"

namespace tarnvault {

// Shows the common item dialog for `kind`, owned by `owner` (disabled while
// it is shown), starting in `folder` when that names a folder. Returns the
// file-system path of the picked item, or no value when the user cancelled
// or the dialog could not be shown. After a pick, `folder` becomes the
// folder that holds the picked item, so that the next pick starts there.
std::optional<std::u16string> PickItem(HWND owner, PickKind kind, std::u16string& folder);

}  // namespace tarnvault
