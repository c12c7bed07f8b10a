#include "app/settings_entry_win.h"

namespace tarnvault {

// TEMPORARY: the settings window and the first-use dialog are being built
// beside this program. Until they arrive, the options are loaded and, on a
// first use, saved without a dialog, and the menu's Setting entry opens
// nothing. Each body becomes one call to settings/settings_window.h.

std::int32_t StartUpSettings(HWND /*owner*/, AppContext& app) {
  if (app.storage == nullptr) return 0;
  std::int32_t first_use = 0;
  const std::int32_t status = LoadOptions(*app.storage, app.options, nullptr, &first_use);
  if (status != 0 || first_use != 1 || app.command_line_mode) return status;
  return SaveOptions(*app.storage, app.options, nullptr);
}

bool OpenSettingsWindow(HWND /*owner*/, AppContext& /*app*/) { return true; }

}  // namespace tarnvault
