// The main program's application object: it decides between normal mode and
// command-line mode, keeps to one normal-mode instance per logon session
// (the mutex "VQT_MUTEXT"), prepares the common controls, notes the drive it
// runs from, selects Japanese, registers the main window's class and runs
// the main window. It is the one shared home of what the windows and jobs
// read for the whole run: the options, the drive root, the command line, the
// settings storage and the message table (AppContext).
//
// Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/module_prefixes_win.h"
#include "dialogs/job_dialogs_win.h"
#include "format/container.h"
#include "jobs/indicator_dialog_win.h"
#include "settings/settings_files.h"
#include "settings/settings_window_win.h"
#include "ui/message_table.h"

namespace tarnvault {

inline constexpr wchar_t kSingleInstanceMutex[] = L"VQT_MUTEXT";

// The process's exit status, whatever happened.
inline constexpr int kExitStatus = 1;

class CTarnEApp {
 public:
  explicit CTarnEApp(HINSTANCE instance);
  CTarnEApp(const CTarnEApp&) = delete;
  CTarnEApp& operator=(const CTarnEApp&) = delete;

  // The whole life of the program (start-up in order, the main window, the
  // end); returns the exit status.
  int Run();

  AppContext& context() { return context_; }

 private:
  JobEnvironment MakeJobEnvironment();

  HINSTANCE instance_;
  MessageTable table_{MessageTableKind::kMain};
  std::optional<FolderSettingsStorage> storage_;
  AppContext context_;
  std::u16string program_path_;
  ModulePrefixes prefixes_;
  std::optional<JobDialogs> dialogs_;
};

// "X:\" for a program file whose full path starts with a drive letter and a
// colon; empty for any other path (a network path has no drive).
std::u16string DriveRootOf(std::u16string_view program_path);

}  // namespace tarnvault
