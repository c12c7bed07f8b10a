// The status message box: the Windows half of status/status_text.h. It reads
// the system's default language and last error and shows the composed box
// without an owner window, task-modal, topmost and in the foreground.
//
// Results are the identifier of the button pressed: 1 OK for every known
// status, 6 Yes or 7 No for a status the table does not know (that box asks
// Yes or No). 0 or less means the box could not be shown (no desktop, out of
// memory).
// May be called from any window of the user-interface thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "status/status_text.h"

namespace tarnvault {

// The language of the status box: Japanese when the primary language of the
// system's default language is Japanese, English otherwise. The interface
// language of the message table plays no part.
StatusLanguage SystemStatusLanguage() noexcept;

// The box for application status code `code` (AppStatus values; any integer
// is accepted). For AppStatus::kLastSystemError this is ShowSystemErrorBox,
// so the caller must not make any system call between the failure and this
// one. `caption` without a value gives "Message" in the box's language.
int ShowStatusMessage(std::int32_t code, std::optional<std::u16string_view> caption = {});

// The box for status-table number `status` with the detail text formatted
// from `detail_format` and `args` (FormatMessageText, at most 511 units).
int ShowStatusBox(std::int32_t status, std::optional<std::u16string_view> caption = {},
                  std::u16string_view detail_format = {},
                  std::initializer_list<FormatArg> args = {});

// The box for the calling thread's last system error: its number and the
// system's text for it (at most 1024 units). Call it right after the failing
// call, before anything else can change the last error.
int ShowSystemErrorBox(std::optional<std::u16string_view> caption = {});

}  // namespace tarnvault
