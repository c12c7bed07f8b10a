#include "status/status_box.h"

#include <windows.h>

#include <span>

#include "ui/message_box.h"
#include "win/system_error_win.h"

namespace tarnvault {
namespace {

int ShowSystemError(DWORD error, std::optional<std::u16string_view> caption) {
  // Cut to kMaxSystemMessageLength when composed: a long text is shortened,
  // not lost whole.
  const std::u16string text = SystemErrorText(error);
  return ShowMessageBox(
      ComposeSystemErrorBox(SystemErrorReport{error, text}, caption, SystemStatusLanguage()));
}

}  // namespace

StatusLanguage SystemStatusLanguage() noexcept {
  return StatusLanguageFor(::GetSystemDefaultLangID());
}

int ShowStatusMessage(std::int32_t code, std::optional<std::u16string_view> caption) {
  if (code == ToCode(AppStatus::kLastSystemError))
    return ShowSystemError(::GetLastError(), caption);
  return ShowMessageBox(ComposeStatusMessage(code, caption, SystemStatusLanguage()));
}

int ShowStatusBox(std::int32_t status, std::optional<std::u16string_view> caption,
                  std::u16string_view detail_format, std::initializer_list<FormatArg> args) {
  return ShowMessageBox(ComposeStatusBox(status, caption, SystemStatusLanguage(), detail_format,
                                         std::span<const FormatArg>(args.begin(), args.size())));
}

int ShowSystemErrorBox(std::optional<std::u16string_view> caption) {
  // Taken before anything else runs: even an allocation may reset it.
  return ShowSystemError(::GetLastError(), caption);
}

}  // namespace tarnvault
