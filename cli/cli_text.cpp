/*
 * Builds UTF-16 pieces of vqt's lines: ASCII widened byte by byte, decimal numbers, and "path:
 * reason" lines using special-file text, system error text, or a fallback.
 */
#include "cli/cli_text.h"

namespace tarnvault {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Number(std::uint64_t value) { return Widen(std::to_string(value)); }

std::u16string FileErrorLine(FileSystem& fs, const std::u16string& path, SystemError error,
                             std::u16string_view fallback) {
  if (error == kSpecialFileError) return path + u": " + std::u16string(kSpecialFileText);
  return path + u": " + (error != 0 ? fs.ErrorText(error) : std::u16string(fallback));
}

}  // namespace tarnvault
