#include "win/system_error_win.h"

#include "win/handles_win.h"

namespace tarnvault {

std::u16string SystemErrorText(DWORD error) {
  LocalMemory<wchar_t> text;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the
  // address of the text the system allocated.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(text.Receive()), 0, nullptr);
  if (length == 0 || !text.valid()) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text.get()), length);
}

}  // namespace tarnvault
