// The AES-instruction half of format/aes.cpp. Internal to the cipher: only
// format/aes.cpp calls these, and only after it has seen the AES instructions
// on the running processor.
//
// Round keys are passed as bytes in FIPS-197 order (the order AESENC and
// AESDEC expect): 11 round keys of 16 bytes, the cipher schedule of section
// 5.2 for encryption and the equivalent-inverse-cipher schedule of section
// 5.3.5, in the order of use, for decryption. AesKey keeps its schedule as
// little-endian words, whose memory image on x86 is exactly that byte order,
// so both paths share one schedule.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define TARNVAULT_AES_NI 1
#else
#define TARNVAULT_AES_NI 0
#endif

#if TARNVAULT_AES_NI
namespace tarnvault::aes_ni {

// One block, no chaining. `in` and `out` may be the same block.
void EncryptBlock(const std::uint8_t* round_keys, const std::uint8_t* in, std::uint8_t* out);
void DecryptBlock(const std::uint8_t* inverse_round_keys, const std::uint8_t* in,
                  std::uint8_t* out);

// CBC with an all-zero IV over `blocks` whole blocks, in place.
void CbcEncrypt(const std::uint8_t* round_keys, std::uint8_t* data, std::size_t blocks);
void CbcDecrypt(const std::uint8_t* inverse_round_keys, std::uint8_t* data, std::size_t blocks);

}  // namespace tarnvault::aes_ni
#endif
