// The self-decrypting stub, extractor.exe: the front of every
// self-decrypting program. It asks for the password and extracts the payload
// appended to its own file into the folder that holds that file.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "stub/extractor_dialog_win.h"
#include "ui/message_table.h"
#include "win/com_apartment_win.h"
#include "win/handles_win.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// One self-decrypting program at a time on the machine, whichever file it is.
constexpr wchar_t kMutexName[] = L"VQTEXT_MUTEXT";

// Libraries this program loads after start-up come from the system folder
// only: a self-decrypting program is typically run from a download folder,
// where anyone may have left a DLL with a system library's name.
// SetDefaultDllDirectories arrived with Windows 8 (and an update of
// Windows 7), so it is looked up; without it the working folder at least
// leaves the search.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel != nullptr ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  if (found != nullptr) {
    // The documented way to call a function looked up by name: its real
    // type is known, the cast only undoes GetProcAddress's generic one.
    const auto set_default =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(found));
    if (set_default(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) return;
  }
  ::SetDllDirectoryW(L"");
}

// The application object: its initialisation runs the whole program.
class CExtractorApp {
 public:
  explicit CExtractorApp(HINSTANCE instance) noexcept : instance_(instance) {}

  // 0 in every case: nothing reads the stub's exit status.
  int InitInstance() {
    UniqueObjectHandle mutex(::CreateMutexW(nullptr, TRUE, kMutexName));
    if (!mutex.valid() || ::GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    // Screen readers are handed the window's accessible objects through COM.
    const ComApartment com;
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
    ::InitCommonControlsEx(&controls);

    MessageTable table(MessageTableKind::kStub);
    CExtractorDlg window(table, U16Text(ProgramPath().value_or(std::wstring())), instance_);
    window.DoModal();
    return 0;
  }

 private:
  HINSTANCE instance_;
};

}  // namespace
}  // namespace tarnvault

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything else may load a library.
  tarnvault::RestrictDllSearch();
  try {
    tarnvault::CExtractorApp app(instance);
    return app.InitInstance();
  } catch (...) {
    return 1;
  }
}
