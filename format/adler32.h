// Adler-32 (RFC 1950, section 8.2) over a run of bytes, the same value
// zlib's adler32() gives, several times faster on x86 processors: sixteen
// bytes at a time in SSE2 registers, which every x86-64 processor has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvault {

// The Adler-32 of nothing.
inline constexpr std::uint32_t kAdlerStart = 1;

// `adler` carried on over `size` bytes at `data`.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

}  // namespace tarnvault
