#include "format/adler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnvault {
namespace {

constexpr std::uint32_t kBase = 65521;  // the largest prime below 2^16
// The most bytes whose sums fit in 32 bits before they are reduced: the
// bound zlib documents (255n(n+1)/2 + (n+1)(BASE-1) <= 2^32-1), which is a
// multiple of 16.
constexpr std::size_t kMaxRun = 5552;

void AddBytes(std::uint32_t* a, std::uint32_t* b, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    *a += data[i];
    *b += *a;
  }
}

#if defined(__SSE2__)
// One run of `blocks` sixteen-byte blocks, at most kMaxRun bytes, with a and
// b already reduced. For each block c of bytes x[0..15]:
//   b += 16 a + 16 x[0] + 15 x[1] + ... + 1 x[15],   a += x[0] + ... + x[15]
// The lanes keep the byte sums (sa), the sums of sa before each block (sp)
// and the weighted sums (sw), so that
//   b' = b + 16 blocks a + 16 sp + sw,   a' = a + sa.
void AddBlocks(std::uint32_t* a, std::uint32_t* b, const std::uint8_t* data, std::size_t blocks) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i weights_high = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  __m128i sa = zero;
  __m128i sp = zero;
  __m128i sw = zero;
  for (std::size_t i = 0; i < blocks; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
    sp = _mm_add_epi32(sp, sa);
    sa = _mm_add_epi32(sa, _mm_sad_epu8(x, zero));
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weights_low);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weights_high);
    sw = _mm_add_epi32(sw, _mm_add_epi32(low, high));
  }
  const auto lanes = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)));
  };
  const std::uint64_t new_b =
      *b + 16 * static_cast<std::uint64_t>(blocks) * *a + 16 * lanes(sp) + lanes(sw);
  *a = static_cast<std::uint32_t>((*a + lanes(sa)) % kBase);
  *b = static_cast<std::uint32_t>(new_b % kBase);
}
#endif

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  while (size > 0) {
    const std::size_t run = size < kMaxRun ? size : kMaxRun;
#if defined(__SSE2__)
    const std::size_t blocks = run / 16;
    AddBlocks(&a, &b, data, blocks);
    AddBytes(&a, &b, data + 16 * blocks, run - 16 * blocks);
#else
    AddBytes(&a, &b, data, run);
#endif
    a %= kBase;
    b %= kBase;
    data += run;
    size -= run;
  }
  return (b << 16) | a;
}

}  // namespace tarnvault
