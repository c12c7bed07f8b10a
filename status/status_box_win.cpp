#include "status/status_box.h"

#include <windows.h>

#include <memory>
#include <span>

#include "ui/message_box.h"

namespace tarnvault {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const noexcept { ::LocalFree(text); }
};
using LocalText = std::unique_ptr<wchar_t, LocalFreeDeleter>;

// The system's message text for `error`, or an empty text when it has none.
// The system allocates the buffer, so a long text is cut to
// kMaxSystemMessageLength when composed rather than lost whole, as a fixed
// buffer would lose it. Language 0 lets the system pick the first language
// it has a text in, starting with the neutral one.
std::u16string SystemMessageText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalText owned(buffer);
  if (length == 0 || !owned) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(owned.get()), length);
}

int ShowSystemError(DWORD error, std::optional<std::u16string_view> caption) {
  const std::u16string text = SystemMessageText(error);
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
