// The main window's two ways into the settings: the first-use work at start
// and the settings window. They are the functions of
// settings/settings_window.h; the main window calls them only through here.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "settings/settings_window.h"

namespace tarnvault {

// RunFirstUse: the status of loading (and, on a first use, saving) the
// options; non-zero statuses go to the status box.
std::int32_t StartUpSettings(HWND owner, AppContext& app);

// ShowSettingsWindow: false when the window could not be created.
bool OpenSettingsWindow(HWND owner, AppContext& app);

}  // namespace tarnvault
