// AES-128 (FIPS-197) with 32-bit round tables, and the buffer rule shared by
// containers and settings files.
//
// Byte order, written out once: the cipher state is four columns (FIPS-197
// section 3.4, in[r + 4c] is row r of column c). A column is held in one
// 32-bit word read with load32_le, so row 0 sits in bits 0..7 and row 3 in
// bits 24..31; every table, the key schedule and the final byte extraction use
// that layout. The key schedule words therefore have the same memory image as
// the FIPS-197 round-key bytes on a little-endian processor, which lets the
// AES-instruction path (format/aes_ni.cpp) read the very same schedule.
//
// Which implementation runs: the AES instructions when the processor has them
// (they are faster and take no secret-dependent table lookups), the tables
// otherwise. The choice is made once, on first use, and tests and benchmarks
// can force either one through AesSelectHardware.
#include "format/aes.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "format/aes_ni.h"

namespace tarnvault {
namespace {

// ---------------------------------------------------------------------------
// Tables, derived at compile time from the field arithmetic so that no value
// is copied from anywhere; the static_asserts below pin them to FIPS-197.

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B),
// FIPS-197 section 4.2.1. Truncating to 8 bits drops the x^8 term, so only
// the low byte 0x1B of the polynomial is added back.
constexpr std::uint8_t XTime(std::uint8_t b) {
  return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) != 0 ? 0x1B : 0x00));
}

// General multiplication, section 4.2: add up x^i * a for the bits of b.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if ((b & 1) != 0) product = static_cast<std::uint8_t>(product ^ a);
    a = XTime(a);
    b = static_cast<std::uint8_t>(b >> 1);
  }
  return product;
}

constexpr std::uint8_t Rotl8(std::uint8_t b, int k) {
  return static_cast<std::uint8_t>((b << k) | (b >> (8 - k)));
}

struct AesTables {
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> inv_sbox{};
  // te[k][x]: SubBytes then MixColumns of byte x arriving in row k, as a
  // column word. td[k][x]: InvSubBytes then InvMixColumns likewise.
  std::array<std::array<std::uint32_t, 256>, 4> te{};
  std::array<std::array<std::uint32_t, 256>, 4> td{};
  std::array<std::uint8_t, 10> rcon{};
};

constexpr AesTables BuildTables() {
  AesTables t;

  // Powers of the generator 3 give logarithms, and with them inverses.
  std::array<std::uint8_t, 255> power{};
  std::array<std::uint8_t, 256> log{};
  std::uint8_t p = 1;
  for (std::size_t i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<std::uint8_t>(i);
    p = GfMul(p, 3);
  }

  for (std::size_t x = 0; x < 256; ++x) {
    // Section 5.1.1: multiplicative inverse (0 maps to 0), then the affine
    // transform b ^ rotl(b, 1..4) ^ 0x63.
    const std::uint8_t inverse =
        x == 0 ? std::uint8_t{0} : power[(255 - std::size_t{log[x]}) % 255];
    const std::uint8_t s =
        static_cast<std::uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                                  Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
    t.sbox[x] = s;
    t.inv_sbox[s] = static_cast<std::uint8_t>(x);
  }

  for (std::size_t x = 0; x < 256; ++x) {
    // MixColumns (section 5.1.3) multiplies by the circulant matrix with first
    // column {02, 01, 01, 03}; rows 0..3 go to bits 0..31, so the word for a
    // byte in row k is the row-0 word rotated left by 8k bits.
    const std::uint8_t s = t.sbox[x];
    const std::uint32_t forward = std::uint32_t{GfMul(s, 2)} | std::uint32_t{s} << 8 |
                                  std::uint32_t{s} << 16 | std::uint32_t{GfMul(s, 3)} << 24;
    // InvMixColumns (section 5.3.3): first column {0e, 09, 0d, 0b}.
    const std::uint8_t v = t.inv_sbox[x];
    const std::uint32_t inverse =
        std::uint32_t{GfMul(v, 0x0E)} | std::uint32_t{GfMul(v, 0x09)} << 8 |
        std::uint32_t{GfMul(v, 0x0D)} << 16 | std::uint32_t{GfMul(v, 0x0B)} << 24;
    for (int k = 0; k < 4; ++k) {
      t.te[static_cast<std::size_t>(k)][x] = std::rotl(forward, 8 * k);
      t.td[static_cast<std::size_t>(k)][x] = std::rotl(inverse, 8 * k);
    }
  }

  // Round constants x^(i-1), section 5.2: 01, 02, 04, ... 80, 1B, 36.
  std::uint8_t rc = 1;
  for (auto& r : t.rcon) {
    r = rc;
    rc = XTime(rc);
  }
  return t;
}

constexpr AesTables kTables = BuildTables();

// Figure 7 of FIPS-197 and its worked example: S(00) = 63, S(53) = ED.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED);
static_assert(kTables.inv_sbox[0x63] == 0x00 && kTables.inv_sbox[0xED] == 0x53);
static_assert(kTables.rcon[8] == 0x1B && kTables.rcon[9] == 0x36);
// The MixColumns example of section 4.2: {57} * {13} = {fe}.
static_assert(GfMul(0x57, 0x13) == 0xFE);

// ---------------------------------------------------------------------------
// Byte order helpers.

inline std::uint32_t Load32Le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void Store32Le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Row r of a column word.
inline std::size_t Row0(std::uint32_t w) { return w & 0xFF; }
inline std::size_t Row1(std::uint32_t w) { return (w >> 8) & 0xFF; }
inline std::size_t Row2(std::uint32_t w) { return (w >> 16) & 0xFF; }
inline std::size_t Row3(std::uint32_t w) { return w >> 24; }

// SubWord of section 5.2: the S-box on each byte.
inline std::uint32_t SubWord(std::uint32_t w) {
  const auto& s = kTables.sbox;
  return std::uint32_t{s[Row0(w)]} | std::uint32_t{s[Row1(w)]} << 8 |
         std::uint32_t{s[Row2(w)]} << 16 | std::uint32_t{s[Row3(w)]} << 24;
}

// InvMixColumns of one column (section 5.3.3). td applies InvSubBytes first,
// so the S-box cancels it.
inline std::uint32_t InvMixColumn(std::uint32_t w) {
  const auto& s = kTables.sbox;
  const auto& td = kTables.td;
  return td[0][s[Row0(w)]] ^ td[1][s[Row1(w)]] ^ td[2][s[Row2(w)]] ^ td[3][s[Row3(w)]];
}

constexpr std::size_t kRounds = 10;

// ---------------------------------------------------------------------------
// Block functions on a state of four column words.

// Cipher(), section 5.1: AddRoundKey, nine rounds of SubBytes, ShiftRows,
// MixColumns and AddRoundKey through te, then a last round without
// MixColumns. ShiftRows moves row r left by r columns, so output column c
// takes row r from input column c + r.
inline void EncryptState(const std::uint32_t* rk, std::uint32_t s[4]) {
  const auto& te = kTables.te;
  std::uint32_t s0 = s[0] ^ rk[0];
  std::uint32_t s1 = s[1] ^ rk[1];
  std::uint32_t s2 = s[2] ^ rk[2];
  std::uint32_t s3 = s[3] ^ rk[3];
  for (std::size_t round = 1; round < kRounds; ++round) {
    rk += 4;
    const std::uint32_t t0 =
        te[0][Row0(s0)] ^ te[1][Row1(s1)] ^ te[2][Row2(s2)] ^ te[3][Row3(s3)] ^ rk[0];
    const std::uint32_t t1 =
        te[0][Row0(s1)] ^ te[1][Row1(s2)] ^ te[2][Row2(s3)] ^ te[3][Row3(s0)] ^ rk[1];
    const std::uint32_t t2 =
        te[0][Row0(s2)] ^ te[1][Row1(s3)] ^ te[2][Row2(s0)] ^ te[3][Row3(s1)] ^ rk[2];
    const std::uint32_t t3 =
        te[0][Row0(s3)] ^ te[1][Row1(s0)] ^ te[2][Row2(s1)] ^ te[3][Row3(s2)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const auto last = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const auto& sb = kTables.sbox;
    return std::uint32_t{sb[Row0(a)]} | std::uint32_t{sb[Row1(b)]} << 8 |
           std::uint32_t{sb[Row2(c)]} << 16 | std::uint32_t{sb[Row3(d)]} << 24;
  };
  s[0] = last(s0, s1, s2, s3) ^ rk[0];
  s[1] = last(s1, s2, s3, s0) ^ rk[1];
  s[2] = last(s2, s3, s0, s1) ^ rk[2];
  s[3] = last(s3, s0, s1, s2) ^ rk[3];
}

// EqInvCipher(), section 5.3.5: the inverse cipher in the same shape as
// Cipher(), with the schedule of that section. InvShiftRows moves row r
// right, so output column c takes row r from input column c - r.
inline void DecryptState(const std::uint32_t* dk, std::uint32_t s[4]) {
  const auto& td = kTables.td;
  std::uint32_t s0 = s[0] ^ dk[0];
  std::uint32_t s1 = s[1] ^ dk[1];
  std::uint32_t s2 = s[2] ^ dk[2];
  std::uint32_t s3 = s[3] ^ dk[3];
  for (std::size_t round = 1; round < kRounds; ++round) {
    dk += 4;
    const std::uint32_t t0 =
        td[0][Row0(s0)] ^ td[1][Row1(s3)] ^ td[2][Row2(s2)] ^ td[3][Row3(s1)] ^ dk[0];
    const std::uint32_t t1 =
        td[0][Row0(s1)] ^ td[1][Row1(s0)] ^ td[2][Row2(s3)] ^ td[3][Row3(s2)] ^ dk[1];
    const std::uint32_t t2 =
        td[0][Row0(s2)] ^ td[1][Row1(s1)] ^ td[2][Row2(s0)] ^ td[3][Row3(s3)] ^ dk[2];
    const std::uint32_t t3 =
        td[0][Row0(s3)] ^ td[1][Row1(s2)] ^ td[2][Row2(s1)] ^ td[3][Row3(s0)] ^ dk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  dk += 4;
  const auto last = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const auto& is = kTables.inv_sbox;
    return std::uint32_t{is[Row0(a)]} | std::uint32_t{is[Row1(b)]} << 8 |
           std::uint32_t{is[Row2(c)]} << 16 | std::uint32_t{is[Row3(d)]} << 24;
  };
  s[0] = last(s0, s3, s2, s1) ^ dk[0];
  s[1] = last(s1, s0, s3, s2) ^ dk[1];
  s[2] = last(s2, s1, s0, s3) ^ dk[2];
  s[3] = last(s3, s2, s1, s0) ^ dk[3];
}

inline void LoadState(const std::uint8_t* p, std::uint32_t s[4]) {
  for (std::size_t c = 0; c < 4; ++c) s[c] = Load32Le(p + 4 * c);
}

inline void StoreState(std::uint8_t* p, const std::uint32_t s[4]) {
  for (std::size_t c = 0; c < 4; ++c) Store32Le(p + 4 * c, s[c]);
}

// CBC (SP 800-38A section 6.2) with a zero IV over whole blocks, in place.
void PortableCbcEncrypt(const std::uint32_t* rk, std::uint8_t* data, std::size_t blocks) {
  std::uint32_t chain[4] = {0, 0, 0, 0};
  for (std::size_t b = 0; b < blocks; ++b, data += kAesBlockSize) {
    for (std::size_t c = 0; c < 4; ++c) chain[c] ^= Load32Le(data + 4 * c);
    EncryptState(rk, chain);
    StoreState(data, chain);
  }
  SecureWipe(chain, sizeof chain);
}

void PortableCbcDecrypt(const std::uint32_t* dk, std::uint8_t* data, std::size_t blocks) {
  std::uint32_t previous[4] = {0, 0, 0, 0};
  std::uint32_t state[4];
  for (std::size_t b = 0; b < blocks; ++b, data += kAesBlockSize) {
    LoadState(data, state);
    const std::uint32_t cipher[4] = {state[0], state[1], state[2], state[3]};
    DecryptState(dk, state);
    for (std::size_t c = 0; c < 4; ++c) {
      Store32Le(data + 4 * c, state[c] ^ previous[c]);
      previous[c] = cipher[c];
    }
  }
  SecureWipe(state, sizeof state);
}

// The last length mod 16 bytes are only shifted; this adds no bytes, which is
// what keeps every output exactly as long as its input.
void ShiftTail(std::uint8_t* tail, std::size_t count, std::uint8_t shift) {
  for (std::size_t i = 0; i < count; ++i) tail[i] = static_cast<std::uint8_t>(tail[i] + shift);
}

// ---------------------------------------------------------------------------
// Choice of implementation.

bool CpuHasAes() {
#if TARNVAULT_AES_NI
  // Kept in this file, which is compiled for the baseline processor: the
  // check itself must not be built with the AES instruction set enabled.
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

bool HardwareAvailable() {
  static const bool available = CpuHasAes();
  return available;
}

std::atomic<bool>& HardwareSelected() {
  static std::atomic<bool> selected{HardwareAvailable()};
  return selected;
}

#if TARNVAULT_AES_NI
static_assert(std::endian::native == std::endian::little,
              "the AES instructions read the schedule words as FIPS-197 bytes");

inline bool UseHardware() { return HardwareSelected().load(std::memory_order_relaxed); }

inline const std::uint8_t* AsBytes(const std::uint32_t* words) {
  return reinterpret_cast<const std::uint8_t*>(words);
}
#endif

}  // namespace

// ---------------------------------------------------------------------------
// AesKey

void AesKey::Set(const std::uint8_t* key16) {
  // KeyExpansion(), section 5.2. RotWord turns [a0 a1 a2 a3] into
  // [a1 a2 a3 a0]; with a0 in the low byte that is a right rotation by 8.
  for (std::size_t i = 0; i < 4; ++i) enc_[i] = Load32Le(key16 + 4 * i);
  for (std::size_t i = 4; i < enc_.size(); ++i) {
    std::uint32_t temp = enc_[i - 1];
    if (i % 4 == 0) temp = SubWord(std::rotr(temp, 8)) ^ kTables.rcon[i / 4 - 1];
    enc_[i] = enc_[i - 4] ^ temp;
  }

  // Equivalent inverse cipher schedule, section 5.3.5, stored in the order
  // of use: round keys reversed, InvMixColumns on the nine middle ones.
  for (std::size_t round = 0; round <= kRounds; ++round) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::uint32_t w = enc_[4 * (kRounds - round) + c];
      dec_[4 * round + c] = (round == 0 || round == kRounds) ? w : InvMixColumn(w);
    }
  }
}

void AesKey::Wipe() {
  SecureWipe(enc_.data(), sizeof enc_);
  SecureWipe(dec_.data(), sizeof dec_);
}

void AesKey::EncryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const {
#if TARNVAULT_AES_NI
  if (UseHardware()) {
    aes_ni::EncryptBlock(AsBytes(enc_.data()), in, out);
    return;
  }
#endif
  std::uint32_t s[4];
  LoadState(in, s);
  EncryptState(enc_.data(), s);
  StoreState(out, s);
  SecureWipe(s, sizeof s);
}

void AesKey::DecryptBlock(const std::uint8_t in[16], std::uint8_t out[16]) const {
#if TARNVAULT_AES_NI
  if (UseHardware()) {
    aes_ni::DecryptBlock(AsBytes(dec_.data()), in, out);
    return;
  }
#endif
  std::uint32_t s[4];
  LoadState(in, s);
  DecryptState(dec_.data(), s);
  StoreState(out, s);
  SecureWipe(s, sizeof s);
}

void AesKey::EncryptBuffer(std::uint8_t* data, std::size_t length) const {
  const std::size_t blocks = length / kAesBlockSize;
  if (blocks != 0) {
#if TARNVAULT_AES_NI
    if (UseHardware()) {
      aes_ni::CbcEncrypt(AsBytes(enc_.data()), data, blocks);
    } else {
      PortableCbcEncrypt(enc_.data(), data, blocks);
    }
#else
    PortableCbcEncrypt(enc_.data(), data, blocks);
#endif
  }
  ShiftTail(data + blocks * kAesBlockSize, length % kAesBlockSize, kAesTailShift);
}

void AesKey::DecryptBuffer(std::uint8_t* data, std::size_t length) const {
  const std::size_t blocks = length / kAesBlockSize;
  if (blocks != 0) {
#if TARNVAULT_AES_NI
    if (UseHardware()) {
      aes_ni::CbcDecrypt(AsBytes(dec_.data()), data, blocks);
    } else {
      PortableCbcDecrypt(dec_.data(), data, blocks);
    }
#else
    PortableCbcDecrypt(dec_.data(), data, blocks);
#endif
  }
  // Subtracting 0x7D is adding its two's complement, 0x83.
  ShiftTail(data + blocks * kAesBlockSize, length % kAesBlockSize,
            static_cast<std::uint8_t>(0x100 - kAesTailShift));
}

// ---------------------------------------------------------------------------
// Free functions

std::uint32_t AesEncryptBuffer(const std::uint8_t* source, std::size_t length,
                               const std::uint8_t* key, std::uint8_t* destination,
                               std::size_t* out_length) {
  if (key == nullptr) return kAesEncryptFailed;
  if (length != 0 && (source == nullptr || destination == nullptr)) return kAesEncryptFailed;
  if (length != 0 && source != destination) std::memmove(destination, source, length);
  const AesKey expanded(key);
  expanded.EncryptBuffer(destination, length);
  if (out_length != nullptr) *out_length = length;
  return 0;
}

int AesDecryptBuffer(std::uint8_t* buffer, std::size_t length, const std::uint8_t* key) {
  if (key == nullptr || buffer == nullptr) return 0;
  const AesKey expanded(key);
  expanded.DecryptBuffer(buffer, length);
  return 0;
}

bool AesUsesHardware() { return HardwareSelected().load(std::memory_order_relaxed); }

bool AesSelectHardware(bool hardware) {
  return HardwareSelected().exchange(hardware && HardwareAvailable(), std::memory_order_relaxed);
}

}  // namespace tarnvault
