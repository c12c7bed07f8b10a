#include "base/secure_wipe.h"

#include <cstring>

namespace tarnvault {

void SecureWipe(void* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  std::memset(data, 0, length);
  // The empty statement claims to read the memory, so the compiler cannot
  // drop the stores as dead even when the memory is freed next. Both
  // compilers of this project take the GNU form; it keeps large wipes (the
  // compressor's state) at memset speed, which byte-wise volatile stores
  // are not.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace tarnvault
