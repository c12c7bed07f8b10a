// What the status message box shows: the main program's reporter for failures
// that are not plain user messages (resources, files, registry, object
// creation, system errors). Portable: the Windows half supplies the system's
// default language and last error, and shows the MessageBoxContent composed
// here.
//
// The box follows the system's default language, which the caller passes in,
// not the interface language chosen in the message table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "ui/message_table.h"

namespace tarnvault {

// Application status codes: 0 success, negative failure. Callers and stored
// results keep them as plain integers; the functions below accept any value.
enum class AppStatus : std::int32_t {
  kOk = 0,
  kParameterError = -1,
  kObjectCreationFailed = -2,
  kLoadResourceFailed = -1003,
  kOpenFileFailed = -1004,
  kReadFileFailed = -1005,
  kWriteFileFailed = -1006,
  kDeleteFileFailed = -1007,
  kReadRegistryFailed = -1008,
  kWriteRegistryFailed = -1009,
  kDeleteRegistryFailed = -1010,
  kVersionIncorrect = -1011,
  // Stands for the system's last error, whose number is read when the box is
  // composed.
  kLastSystemError = -9999,
};

constexpr std::int32_t ToCode(AppStatus status) noexcept {
  return static_cast<std::int32_t>(status);
}

enum class StatusLanguage { kEnglish, kJapanese };

// Japanese when the primary language (low 10 bits) of the system's default
// language identifier is 0x11, English for every other language.
constexpr StatusLanguage StatusLanguageFor(std::uint16_t lang_id) noexcept {
  return (lang_id & 0x3FFu) == 0x11u ? StatusLanguage::kJapanese : StatusLanguage::kEnglish;
}

// A row of the status table. Row 38 is a detail text; the others are
// statuses. The views point at static text.
struct StatusRow {
  std::int32_t number;
  std::u16string_view name;
  MessageBoxButtons buttons;  // OK in every row
  std::u16string_view english;
  std::u16string_view japanese;
};

// The row for `number`, or null when the table has none.
const StatusRow* FindStatusRow(std::int32_t number) noexcept;
// Every row, in ascending order of number.
std::span<const StatusRow> StatusRows() noexcept;

inline constexpr std::int32_t kNoStatusDetail = -1;
// The status of every application code the map does not know.
inline constexpr std::int32_t kUnknownStatus = 9999;

struct StatusMapping {
  std::int32_t status;
  std::int32_t detail;  // a status-table number, or kNoStatusDetail
};

// The status and detail for an application code; codes not in the map give
// {kUnknownStatus, kNoStatusDetail}.
StatusMapping MapApplicationCode(std::int32_t code) noexcept;

// The system's last error as the Windows half reads it: the number and the
// system's message text for it (taken with inserts ignored, so it may hold
// "%1"; it is shown as is). The text view must outlive the call.
struct SystemErrorReport {
  std::uint32_t number = 0;
  std::u16string_view text;
};

// Longest detail text kept, in UTF-16 units; longer ones are cut (never
// inside a surrogate pair).
inline constexpr std::size_t kMaxStatusDetailLength = 511;
// Longest system message text kept, in UTF-16 units.
inline constexpr std::size_t kMaxSystemMessageLength = 1024;

// ShowStatusMessage: the box for application code `code`. For
// kLastSystemError this is ComposeSystemErrorBox(last_error, ...), and
// last_error is read for that code only; otherwise the mapped status with
// its detail text, if any. `caption` without a value gives "Message"
// (Japanese "メッセージ"); an empty caption is kept as given.
MessageBoxContent ComposeStatusMessage(std::int32_t code,
                                       std::optional<std::u16string_view> caption,
                                       StatusLanguage language,
                                       const SystemErrorReport& last_error = {});

// ShowStatusBox: the box for status-table number `status`, with the detail
// text formatted from `detail_format` and `args` (FormatMessageText; cut to
// kMaxStatusDetailLength). A number missing from the table shows
// "Unkonw Error Code" with an empty name and the Yes and No buttons.
MessageBoxContent ComposeStatusBox(std::int32_t status, std::optional<std::u16string_view> caption,
                                   StatusLanguage language, std::u16string_view detail_format,
                                   std::span<const FormatArg> args);
MessageBoxContent ComposeStatusBox(std::int32_t status, std::optional<std::u16string_view> caption,
                                   StatusLanguage language, std::u16string_view detail_format = {},
                                   std::initializer_list<FormatArg> args = {});

// ShowSystemErrorBox: the system's text for the error as the status text,
// the name "Win32API Error Code" with the error number in the status line,
// and the same name as the detail; OK button.
MessageBoxContent ComposeSystemErrorBox(const SystemErrorReport& error,
                                        std::optional<std::u16string_view> caption,
                                        StatusLanguage language);

}  // namespace tarnvault
