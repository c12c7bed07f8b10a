// What a file-type registration consists of: the four registry values that
// markwell.dll writes, compares and removes, built from the caller's values,
// and the fixed sizes those values must fit. Portable, so the layout and its
// limits are tested without a registry; the registry work itself is in
// markwell_win.cpp.
//
// All text is in the ANSI code page, as the registry values are written.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvault::registration {

// Buffer sizes in bytes, terminating NUL included. A value that does not fit
// is refused: the library writes nothing rather than a cut key or value.
inline constexpr std::size_t kKeyPathBytes = 261;   // "SOFTWARE\Classes\..." key paths
inline constexpr std::size_t kValueBytes = 268;     // the text of one default value
inline constexpr std::size_t kIconSuffixBytes = 8;  // ",<icon index>"
// The arguments themselves (the wide exports convert into buffers of these
// sizes).
inline constexpr std::size_t kPathBytes = 261;
inline constexpr std::size_t kExtensionBytes = 33;
inline constexpr std::size_t kProgIdBytes = 257;
inline constexpr std::size_t kDescriptionBytes = 261;

// The root below HKEY_LOCAL_MACHINE under which every key lies.
inline constexpr std::string_view kClassesRoot = "SOFTWARE\\Classes\\";

// One default (unnamed) value of type REG_SZ: its key below
// HKEY_LOCAL_MACHINE and its text, stored without the terminating NUL.
struct DefaultValue {
  std::string key;
  std::string text;
};

// The four values of a registration, in the order they are written and
// compared: extension -> ProgID, ProgID -> description, DefaultIcon ->
// "<path>,<index>", shell\open\command -> "\"<path>\" \"%1\"".
using Registration = std::array<DefaultValue, 4>;

// The keys a removal deletes, in order. The last one, the ProgID's own key,
// goes together with whatever is still below it (shell\open and shell).
using RemovalKeys = std::array<std::string, 4>;

// The values that registering `extension` (".vqt") as `prog_id` with
// `description`, the icon `icon_index` of the program file `path` and that
// program as the open command would write. No value when an argument does not
// fit its buffer, a built key or value would not fit its own, the extension
// or ProgID is empty or contains a backslash (either would make the keys name
// SOFTWARE\Classes itself or a key of another type), or the icon index
// needs more than six characters (-99999 to 999999).
std::optional<Registration> BuildRegistration(std::string_view path, std::string_view extension,
                                              std::string_view prog_id,
                                              std::string_view description, int icon_index);

// The keys that removing the registration of `extension` as `prog_id`
// deletes, with the same refusals as BuildRegistration.
std::optional<RemovalKeys> BuildRemovalKeys(std::string_view extension, std::string_view prog_id);

// True when `path` fits the path buffer (the check Find makes before it
// looks for the program file).
bool PathFits(std::string_view path);

}  // namespace tarnvault::registration
