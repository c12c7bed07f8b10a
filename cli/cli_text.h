// Small pieces of text that several parts of vqt put into their lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/file_system.h"

namespace tarnvault {

// ASCII (digits, a formatted progress line) as UTF-16.
std::u16string Widen(std::string_view ascii);

// `value` in decimal.
std::u16string Number(std::uint64_t value);

// What vqt says of a path that is neither a file nor a folder.
inline constexpr std::u16string_view kSpecialFileText =
    u"not a file or a folder but a device, a pipe or a socket; it is not read";

// "<path>: <why>" for a file that failed: the system's text for `error`,
// kSpecialFileText for kSpecialFileError, or `fallback` when there is no
// error code to explain it.
std::u16string FileErrorLine(FileSystem& fs, const std::u16string& path, SystemError error,
                             std::u16string_view fallback);

}  // namespace tarnvault
