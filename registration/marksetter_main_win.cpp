// Marksetter.exe: registers or removes the file type with the rights its
// manifest asks for (administrator), through markwell.dll. No window: the
// program that starts it reads the outcome from the registry
// (AprFindIconW), and the exit status says the same for scripts.
//
// Anyone may start it with any line, and the library writes and deletes
// whatever it is given, so this program is the boundary: it takes only the
// main program's own registration and then works with the values it knows
// itself, never with the caller's text. On removal the library deletes the
// program file it is given, which is therefore always the fixed copy found
// here.
#include <windows.h>

#include <shlobj.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "registration/marksetter_command.h"
#include "registration/markwell_win.h"
#include "win/wide_text_win.h"

namespace {

namespace reg = tarnvault::registration;
using tarnvault::U16View;
using tarnvault::WideCStr;
using tarnvault::WideView;

// Names compared as the file system compares them: ordinal, case ignored.
bool SameNameAsWindows(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(WideView(a).data(), static_cast<int>(a.size()), WideView(b).data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program copy's path under the machine's common application-data
// folder, found the way the main program finds it; no value when the shell
// cannot give the folder.
std::optional<std::u16string> OwnIconProgramPath() {
  std::array<wchar_t, MAX_PATH> folder{};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                folder.data()))) {
    return std::nullopt;
  }
  return reg::IconProgramPathIn(U16View(folder.data()));
}

int Run() {
  const wchar_t* command_line = ::GetCommandLineW();
  const std::optional<reg::MarksetterCommand> command =
      reg::ParseMarksetterCommandLine(U16View(command_line));
  if (!command) return reg::kMarksetterBadCommand;
  const std::optional<std::u16string> own_path = OwnIconProgramPath();
  if (!own_path) return reg::kMarksetterFailed;
  if (!reg::IsOwnRegistration(*command, *own_path, SameNameAsWindows)) {
    return reg::kMarksetterBadCommand;
  }

  const std::u16string extension(reg::kTypeExtension);
  const std::u16string prog_id(reg::kTypeProgId);
  const std::u16string description(reg::kTypeDescription);
  const int result =
      command->action == reg::MarksetterAction::kInstall
          ? AprSetIconW(WideCStr(*own_path), WideCStr(extension), WideCStr(prog_id),
                        WideCStr(description), reg::kTypeIconIndex)
          : AprRemoveIconW(WideCStr(*own_path), WideCStr(extension), WideCStr(prog_id));
  return result == 1 ? reg::kMarksetterDone : reg::kMarksetterFailed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return Run();
  } catch (...) {
    return reg::kMarksetterFailed;
  }
}
