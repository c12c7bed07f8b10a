/*
 * Converts between UTF-8 and UTF-16 with strict checks, and handles paths as UTF-16 text. It joins
 * paths, splits off the last component or the parent, and compares names with ASCII-only case
 * folding. Splitting accepts both separators on every platform, while JoinPath adds only the
 * platform's own. Conversions report bad input through an optional flag and an empty result
 * instead of replacing it.
 */
#include "base/text.h"

#include <cstdint>

namespace tarnvault {
namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Only A to Z are folded, so non-ASCII letters must match exactly.
char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text, bool* ok) {
  std::u16string out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this reserve covers the whole
  // result.
  out.reserve(text.size());
  std::size_t i = 0;
  auto fail = [&]() {
    if (ok != nullptr) *ok = false;
    return std::u16string();
  };
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::uint32_t cp = 0;
    std::size_t extra = 0;
    // The lead byte sets how many continuation bytes follow. For C3 A9, C3 matches 110xxxxx and
    // keeps 0x03, and A9 adds its low six bits: (0x03 << 6) | 0x29 = U+00E9.
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1Fu;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0Fu;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07u;
      extra = 3;
    } else {
      return fail();
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the input fails instead of reading past it.
      if (i + k >= text.size()) return fail();
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return fail();
      cp = (cp << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
    // Code points above the BMP become a surrogate pair. For U+1F600, 0x1F600 - 0x10000 = 0xF600,
    // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  if (ok != nullptr) *ok = true;
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, bool* ok) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    // A high surrogate is joined only when a low one follows it, so a lone low or a trailing high
    // surrogate reaches the failure branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (ok != nullptr) *ok = false;
      return std::string();
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  if (ok != nullptr) *ok = true;
  return out;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  // Adding no separator after one that is already present keeps "X:\" and "X:" from producing a
  // doubled separator.
  if (!out.empty() && !IsSeparator(out.back())) out.push_back(kPathSeparator);
  out.append(name);
  return out;
}

std::u16string_view LastPathComponent(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path.substr(i);
  }
  return path;
}

std::u16string_view ParentPath(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  for (std::size_t i = path.size(); i > 0; --i) {
    // The root keeps its separator: the parent of "/x" is "/", not "".
    if (IsSeparator(path[i - 1])) return path.substr(0, i == 1 ? 1 : i - 1);
  }
  // A path without any separator has no parent, so the result is empty.
  return {};
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  // The size test comes first, so substr never gets a start past the end.
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace tarnvault
