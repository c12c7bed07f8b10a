// AES-128 through the AES instructions. This file is compiled with -maes and
// -msse4.1 and is entered only from format/aes.cpp after the run-time check of
// the processor; for that reason it uses nothing but intrinsics and plain
// pointers, so that no inline function of a shared header is emitted here in
// an instruction-set variant that the linker might pick for other callers.
#include "format/aes_ni.h"

#if TARNVAULT_AES_NI

#include <smmintrin.h>
#include <wmmintrin.h>

namespace tarnvault::aes_ni {
namespace {

constexpr int kRounds = 10;

struct Schedule {
  __m128i key[kRounds + 1];
};

inline void LoadSchedule(const std::uint8_t* round_keys, Schedule& s) {
  for (int r = 0; r <= kRounds; ++r) {
    s.key[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_keys + 16 * r));
  }
}

inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Cipher(), FIPS-197 section 5.1: AESENC is one full round, AESENCLAST the
// round without MixColumns.
inline __m128i Encrypt(const Schedule& s, __m128i b) {
  b = _mm_xor_si128(b, s.key[0]);
  for (int r = 1; r < kRounds; ++r) b = _mm_aesenc_si128(b, s.key[r]);
  return _mm_aesenclast_si128(b, s.key[kRounds]);
}

// EqInvCipher(), section 5.3.5: AESDEC is one round of the equivalent inverse
// cipher, so it takes the schedule with InvMixColumns already applied.
inline __m128i Decrypt(const Schedule& s, __m128i b) {
  b = _mm_xor_si128(b, s.key[0]);
  for (int r = 1; r < kRounds; ++r) b = _mm_aesdec_si128(b, s.key[r]);
  return _mm_aesdeclast_si128(b, s.key[kRounds]);
}

// Decrypts N independent blocks side by side: each AESDEC has a latency of
// several cycles but a throughput of one or two per cycle, so interleaving
// the blocks keeps the unit busy. CBC decryption allows it because every
// plaintext block depends only on two ciphertext blocks.
template <std::size_t N>
inline void CbcDecryptGroup(const Schedule& s, std::uint8_t* data, __m128i& previous) {
  __m128i c[N];
  __m128i b[N];
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    c[i] = Load(data + 16 * i);
    b[i] = _mm_xor_si128(c[i], s.key[0]);
  }
  for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; ++i) b[i] = _mm_aesdec_si128(b[i], s.key[r]);
  }
#pragma GCC unroll 8
  for (std::size_t i = 0; i < N; ++i) {
    b[i] = _mm_aesdeclast_si128(b[i], s.key[kRounds]);
    Store(data + 16 * i, _mm_xor_si128(b[i], previous));
    previous = c[i];
  }
}

// The copy of the round keys on the stack is a secret like the original.
inline void Wipe(Schedule& s) {
  volatile __m128i* key = s.key;
  for (int r = 0; r <= kRounds; ++r) key[r] = _mm_setzero_si128();
}

}  // namespace

void EncryptBlock(const std::uint8_t* round_keys, const std::uint8_t* in, std::uint8_t* out) {
  Schedule s;
  LoadSchedule(round_keys, s);
  Store(out, Encrypt(s, Load(in)));
  Wipe(s);
}

void DecryptBlock(const std::uint8_t* inverse_round_keys, const std::uint8_t* in,
                  std::uint8_t* out) {
  Schedule s;
  LoadSchedule(inverse_round_keys, s);
  Store(out, Decrypt(s, Load(in)));
  Wipe(s);
}

void CbcEncrypt(const std::uint8_t* round_keys, std::uint8_t* data, std::size_t blocks) {
  // CBC encryption (SP 800-38A section 6.2) is a chain: each block needs the
  // previous ciphertext, so blocks go one at a time.
  Schedule s;
  LoadSchedule(round_keys, s);
  __m128i chain = _mm_setzero_si128();
  for (std::size_t i = 0; i < blocks; ++i, data += 16) {
    chain = Encrypt(s, _mm_xor_si128(Load(data), chain));
    Store(data, chain);
  }
  Wipe(s);
}

void CbcDecrypt(const std::uint8_t* inverse_round_keys, std::uint8_t* data, std::size_t blocks) {
  Schedule s;
  LoadSchedule(inverse_round_keys, s);
  __m128i previous = _mm_setzero_si128();
  for (; blocks >= 8; blocks -= 8, data += 8 * 16) CbcDecryptGroup<8>(s, data, previous);
  if (blocks >= 4) {
    CbcDecryptGroup<4>(s, data, previous);
    blocks -= 4;
    data += 4 * 16;
  }
  for (; blocks > 0; --blocks, data += 16) CbcDecryptGroup<1>(s, data, previous);
  Wipe(s);
}

}  // namespace tarnvault::aes_ni

#endif  // TARNVAULT_AES_NI
