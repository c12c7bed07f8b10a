/*
 * Fills a buffer with exactly the requested bytes by repeating File::Read until every byte has
 * arrived.
 */
#include "format/file_system.h"

#include <cstdint>

namespace tarnvault {

bool ReadExact(File& file, void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const long long n = file.Read(p, size);
    // An early end (0) or an error (-1) both return false, with the buffer only partly filled.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tarnvault
