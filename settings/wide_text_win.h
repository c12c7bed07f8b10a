// Views between the two spellings of UTF-16 text: the portable code's
// char16_t and the Windows API's wchar_t, which are the same units there.
//
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace tarnvault {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

inline std::wstring_view WideView(std::u16string_view text) noexcept {
  return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}

inline std::u16string_view U16View(std::wstring_view text) noexcept {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// A NUL-terminated copy for the API.
inline std::wstring WideText(std::u16string_view text) { return std::wstring(WideView(text)); }

}  // namespace tarnvault
