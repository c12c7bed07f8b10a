#include "format/zlib_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/secure_wipe.h"

namespace tarnvault {
namespace {

// Each block carries its size in front, so that it can be wiped whole.
constexpr std::size_t kAllocHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                         ? alignof(std::max_align_t)
                                         : sizeof(std::size_t);

voidpf WipingAlloc(voidpf, uInt items, uInt size) {
  const std::size_t bytes = static_cast<std::size_t>(items) * size;
  auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + kAllocHeader));
  if (block == nullptr) return Z_NULL;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kAllocHeader;
}

void WipingFree(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  auto* block = static_cast<std::uint8_t*>(address) - kAllocHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  SecureWipe(block, bytes + kAllocHeader);
  std::free(block);
}

}  // namespace

z_stream WipingStream() {
  z_stream z{};
  z.zalloc = WipingAlloc;
  z.zfree = WipingFree;
  return z;
}

Inflater::Inflater() { ok_ = inflateInit(&z_) == Z_OK; }

Inflater::~Inflater() {
  if (ok_) inflateEnd(&z_);
}

}  // namespace tarnvault
