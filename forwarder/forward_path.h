// What the forwarder (tarnoption.exe, installed as VQTK.exe) hands to the
// running main window, and how it gets the path from its command line.
// Portable and free of side effects, so it is tested natively and can be
// fuzzed.
//
// The message: WM_COPYDATA, sent (the forwarder waits for the reply) to the
// first top-level window of class kMainWindowClass, with dwData
// kForwardPathCode, cbData 522 and lpData a zero-filled buffer of 261 UTF-16
// units holding the path and its NUL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnvault {

inline constexpr char16_t kMainWindowClass[] = u"TarnvaultWindowClass";
inline constexpr std::uintptr_t kForwardPathCode = 1000;
inline constexpr std::size_t kForwardPathUnits = 261;

using ForwardPathBuffer = std::array<char16_t, kForwardPathUnits>;

// The path to send for `arguments`, the command line after the program name
// (the shell passes the opened document as `"<path>"`). Blanks at the end are
// dropped, as no path ends in one. A leading double quote is dropped, and
// then the last character, which closes it; text without a leading quote is
// taken whole. What remains between is taken unchanged, so a second argument
// stays in the text (and the main window ignores a text that does not end in
// ".vqt"). The text ends at a NUL.
//
// No value when the text after the optional leading quote is longer than 260
// units: it cannot be sent whole, and a cut path could name another file.
std::optional<ForwardPathBuffer> ForwardedPath(std::u16string_view arguments);

}  // namespace tarnvault
