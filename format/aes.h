// AES-128 (FIPS-197) in CBC mode with an all-zero IV, as used by containers
// and settings files.
//
// A buffer of length L is processed as: the first 16 * floor(L / 16) bytes are
// plain AES-128-CBC with a zero IV; each of the last L mod 16 bytes is only
// shifted, b -> (b + 0x7D) mod 256 when encrypting and (b - 0x7D) mod 256 when
// decrypting. Output length always equals input length.
//
// Implementation choice: the S-boxes and round tables are derived once, at
// compile time, from the GF(2^8) arithmetic of FIPS-197 section 4; where the
// processor has the AES instructions (detected at run time) they are used
// instead, and both paths are checked against the same vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/secure_wipe.h"

namespace tarnvault {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAesKeySize = 16;
inline constexpr std::uint8_t kAesTailShift = 0x7D;

// Result of AesEncryptBuffer when the key is missing or the produced length
// differs from the input length.
inline constexpr std::uint32_t kAesEncryptFailed = 0x1001;

// An expanded AES-128 key: the FIPS-197 key schedule (section 5.2) and the
// equivalent-inverse-cipher schedule (section 5.3.5). Expanding once and
// reusing it for many buffers is the fast path; the free functions below
// expand per call.
class AesKey {
 public:
  AesKey() = default;
  explicit AesKey(const std::uint8_t* key16) { Set(key16); }
  ~AesKey() { Wipe(); }
  AesKey(const AesKey&) = default;
  AesKey& operator=(const AesKey&) = default;

  void Set(const std::uint8_t* key16);
  void Wipe();

  // Transform `length` bytes in place (the rule above). `data` may be null
  // only when length is 0.
  void EncryptBuffer(std::uint8_t* data, std::size_t length) const;
  void DecryptBuffer(std::uint8_t* data, std::size_t length) const;

  // One block, no chaining: FIPS-197 Cipher() and InvCipher().
  void EncryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const;
  void DecryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const;

 private:
  // Column words with row 0 in the low byte, so that on a little-endian
  // processor their memory image is the FIPS-197 round-key bytes that the
  // AES instructions read; both implementations share this one schedule.
  alignas(16) std::array<std::uint32_t, 44> enc_{};
  alignas(16) std::array<std::uint32_t, 44> dec_{};
};

// Encrypts `length` bytes of `source` into `destination` (which may be the
// same buffer) under the 16-byte `key`. Returns 0 and stores the produced
// length in *out_length (when out_length is not null); returns
// kAesEncryptFailed when key is null, or when source or destination is null
// with a nonzero length.
std::uint32_t AesEncryptBuffer(const std::uint8_t* source, std::size_t length,
                               const std::uint8_t* key, std::uint8_t* destination,
                               std::size_t* out_length);

// Decrypts `length` bytes in place under the 16-byte `key`. The result
// carries no meaning; a null key or buffer does nothing.
int AesDecryptBuffer(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key);

// True when the AES instructions are used on this processor.
bool AesUsesHardware();

// Tests and benchmarks force one implementation; `hardware` is ignored when
// the processor has no AES instructions. Returns the previous choice.
bool AesSelectHardware(bool hardware);

}  // namespace tarnvault
