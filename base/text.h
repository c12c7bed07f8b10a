// Text helpers shared by the portable code: paths and names are UTF-16 (what
// the container stores and what Windows speaks); POSIX builds convert at the
// edge of the file system.
#pragma once

#include <string>
#include <string_view>

namespace tarnvault {

// The separator the platform's paths use; container names never contain
// either separator.
#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// UTF-8 <-> UTF-16. Invalid input (bad UTF-8, an unpaired surrogate) makes
// the result empty and *ok false; ok may be null.
std::u16string Utf8ToUtf16(std::string_view text, bool* ok = nullptr);
std::string Utf16ToUtf8(std::u16string_view text, bool* ok = nullptr);

// Joins a folder and a name with one separator: a folder that already ends
// with a separator (like a drive root "X:\") gets none added, so both forms
// name the same file. An empty folder yields the name alone.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// The part after the last separator (either '\' or '/' on POSIX, '\' or '/'
// on Windows), ignoring trailing separators; and the part before it.
std::u16string_view LastPathComponent(std::u16string_view path);
std::u16string_view ParentPath(std::u16string_view path);

// ASCII-only case folding: enough for extensions and device names.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace tarnvault
