#include "app/app_win.h"

#include <commctrl.h>

#include "app/main_window_win.h"
#include "resources/resource_ids.h"
#include "win/com_apartment_win.h"
#include "win/command_line_win.h"
#include "win/handles_win.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {

std::u16string DriveRootOf(std::u16string_view program_path) {
  if (program_path.size() < 2 || program_path[1] != u':') return {};
  const char16_t letter = program_path[0];
  const bool is_letter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  if (!is_letter) return {};
  return std::u16string{letter, u':', u'\\'};
}

CTarnEApp::CTarnEApp(HINSTANCE instance) : instance_(instance), prefixes_(instance) {}

int CTarnEApp::Run() {
  // 1. Mode and single instance. A path argument runs one job and takes no
  //    mutex; without one, a second instance ends silently.
  UniqueObjectHandle mutex;
  {
    const CommandLineArguments arguments;
    if (arguments.count() > 1) {
      context_.command_line_mode = true;
      context_.command_line_path = U16Text(arguments.at(1));
    } else {
      mutex = UniqueObjectHandle(::CreateMutexW(nullptr, TRUE, kSingleInstanceMutex));
      if (!mutex.valid() || ::GetLastError() == ERROR_ALREADY_EXISTS) return kExitStatus;
    }
  }

  // 2. COM and the common controls.
  const ComApartment com;
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  // 3. The drive the program runs from, then Japanese.
  // Empty when it cannot be read; a job then refuses to encrypt.
  program_path_ = U16Text(ProgramPath().value_or(std::wstring()));
  context_.usb_drive_root = DriveRootOf(program_path_);
  table_.SetLanguage(static_cast<int>(UiLanguage::kJapanese));

  storage_ = ProgramFolderStorage();
  context_.storage = storage_ ? &*storage_ : nullptr;
  context_.table = &table_;
  context_.resources = instance_;
  dialogs_.emplace(table_, context_.options, instance_, context_.storage);

  // 4. The main window's class; a failure shows when the window cannot be
  //    created, and the program then ends.
  RegisterMainWindowClass(instance_);

  // 5. The main window, modally; its result is not used.
  CTarnEDlg main_window(context_, MakeJobEnvironment());
  main_window.DoModal();
  return kExitStatus;
}

JobEnvironment CTarnEApp::MakeJobEnvironment() {
  JobEnvironment job;
  job.table = &table_;
  job.questions = &*dialogs_;
  job.options = &context_.options;
  job.usb_drive_root = context_.usb_drive_root;
  job.program_path = program_path_;
  job.prefixes = &prefixes_;
  job.encryption = &ContainerEncryption();
  job.resources = instance_;
  return job;
}

}  // namespace tarnvault
