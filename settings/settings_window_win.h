// The settings window, its three pages and the first-use dialog, as the main
// program reaches them, and the shared state they read and write.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "settings/settings_files.h"
#include "ui/message_table.h"

namespace tarnvault {

class IconRegistrar;  // settings/icon_install_win.h

// What the main program's application object shares with the settings
// window, the first-use dialog and the jobs, for the whole run. Pointers are
// borrowed and outlive every window that uses them.
struct AppContext {
  // The decoded options; LoadOptions and SaveOptions keep them equal to the
  // option file, so a saved change takes effect at once.
  Options options = DefaultOptions();
  // "X:\" of the drive that holds the running program; empty when the
  // program's path starts with no drive letter.
  std::u16string usb_drive_root;
  // Started with a path argument: no first-use dialog, no option file.
  bool command_line_mode = false;
  // That argument (the first after the program's name); empty otherwise.
  std::u16string command_line_path;
  // The settings files beside the program.
  SettingsStorage* storage = nullptr;
  // The table every text comes from (Japanese in the programs).
  const MessageTable* table = nullptr;
  // The module with the dialog templates, bitmaps and the embedded
  // forwarder; null means the running program.
  HINSTANCE resources = nullptr;
  // The document-icon registration; null means markwell.dll and
  // Marksetter.exe in the running program's folder.
  IconRegistrar* registrar = nullptr;
  // The machine's common application-data folder, which receives
  // Tarnvault\VQTK.exe; empty means the one the shell names. Tests give a
  // folder of their own.
  std::u16string common_app_data;
};

// Shows the settings window modally, owned by `owner`, opened on the
// Advanced page. Returns false when the window could not be created (the
// caller reports status -2); true once it has been closed.
bool ShowSettingsWindow(HWND owner, AppContext& app);

// The first start's work: loads the options into `app.options` and, on a
// first use outside command-line mode, shows the first-use dialog owned by
// `owner` and then saves the options, which creates the option file. Returns
// the status of the load or the save, or -2 when the dialog could not be
// created; the caller shows a non-zero status in the status box.
std::int32_t RunFirstUse(HWND owner, AppContext& app);

}  // namespace tarnvault
