// Views between the two spellings of UTF-16 text: the portable code's
// char16_t and the Windows API's wchar_t, which are the same units there.
// Views and pointers copy nothing and live only as long as the text they
// look at.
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

// The text NUL-terminated, as the API takes it, without a copy.
inline const wchar_t* WideCStr(const std::u16string& text) noexcept {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Copies, for text that must outlive its source or be NUL-terminated.
inline std::wstring WideText(std::u16string_view text) { return std::wstring(WideView(text)); }
inline std::u16string U16Text(std::wstring_view text) { return std::u16string(U16View(text)); }

}  // namespace tarnvault
