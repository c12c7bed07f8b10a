// Marksetter.exe: registers or removes the file type with the rights its
// manifest asks for (administrator), through markwell.dll. No window: the
// program that starts it reads the outcome from the registry
// (AprFindIconW), and the exit status says the same for scripts.
#include <windows.h>

#include <optional>
#include <string_view>

#include "registration/marksetter_command.h"
#include "registration/markwell.h"

namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

int Run() {
  using tarnvault::registration::MarksetterAction;
  const wchar_t* command_line = ::GetCommandLineW();
  const std::optional<tarnvault::registration::MarksetterCommand> command =
      tarnvault::registration::ParseMarksetterCommandLine(
          std::u16string_view(reinterpret_cast<const char16_t*>(command_line)));
  if (!command) return tarnvault::registration::kMarksetterBadCommand;

  const int result =
      command->action == MarksetterAction::kInstall
          ? AprSetIconW(Wide(command->path), Wide(command->extension), Wide(command->prog_id),
                        Wide(command->description), command->icon_index)
          : AprRemoveIconW(Wide(command->path), Wide(command->extension), Wide(command->prog_id));
  return result == 1 ? tarnvault::registration::kMarksetterDone
                     : tarnvault::registration::kMarksetterFailed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return Run();
  } catch (...) {
    return tarnvault::registration::kMarksetterFailed;
  }
}
