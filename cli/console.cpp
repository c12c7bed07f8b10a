/*
 * Turns UTF-16 into UTF-8 for display; text that converts cleanly is returned unchanged, and
 * otherwise a copy with repaired surrogates is converted.
 */
#include "cli/console.h"

#include "base/text.h"

namespace tarnvault {

std::string DisplayUtf8(std::u16string_view text) {
  bool ok = false;
  std::string out = Utf16ToUtf8(text, &ok);
  if (ok) return out;
  std::u16string repaired(text);
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    const char16_t c = repaired[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    // A high unit followed by a low one is kept as a pair; a lone high or low surrogate becomes
    // U+FFFD.
    if (high && i + 1 < repaired.size() && repaired[i + 1] >= 0xDC00 && repaired[i + 1] <= 0xDFFF) {
      ++i;  // a proper pair
    } else if (high || low) {
      repaired[i] = u'\xFFFD';
    }
  }
  return Utf16ToUtf8(repaired);
}

}  // namespace tarnvault
