/*
 * Tests the AES layer: the block cipher against FIPS-197 vectors, CBC chaining with a zero IV
 * against SP 800-38A, the 0x7D byte shift applied to tails shorter than a block, round trips in
 * place and between buffers, agreement between the table and instruction implementations, an
 * OpenSSL cross-check, and null-argument handling. The implementation choice is process-wide
 * state: AesSelectHardware sets it and returns the previous choice, and AesUsesHardware reports
 * what is actually in force. ScopedAesChoice restores that state when a test ends, and AesImplTest
 * runs each parameterised test once per implementation.
 */
#include "format/aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifdef TARNVAULT_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace tarnvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time, so "2b7e" gives {0x2B, 0x7E}; a trailing odd digit is dropped,
// and a non-hex pair makes std::stoi throw.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Seeded, so a failing length reproduces; each byte is the low eight bits of one generator output.
Bytes RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Restores the implementation choice however a test ends.
class ScopedAesChoice {
 public:
  // AesSelectHardware returns the choice in force before this call, which the destructor puts
  // back.
  explicit ScopedAesChoice(bool hardware) : previous_(AesSelectHardware(hardware)) {}
  ~ScopedAesChoice() { AesSelectHardware(previous_); }
  ScopedAesChoice(const ScopedAesChoice&) = delete;
  ScopedAesChoice& operator=(const ScopedAesChoice&) = delete;

 private:
  bool previous_;
};

// Runs each test once with the tables and once with the AES instructions;
// the second run is skipped on a processor without them.
class AesImplTest : public testing::TestWithParam<bool> {
 protected:
  // Runs after choice_ has already applied the selection. If hardware was asked for but is not
  // active, the processor lacks the instructions and the run is skipped; otherwise the assertion
  // confirms the selection took effect.
  void SetUp() override {
    if (GetParam() && !AesUsesHardware()) GTEST_SKIP() << "no AES instructions on this processor";
    ASSERT_EQ(AesUsesHardware(), GetParam());
  }

 private:
  // Member initialisation happens when the fixture is constructed, before SetUp, and the
  // destructor runs after TearDown, so the whole test sees this choice.
  ScopedAesChoice choice_{GetParam()};
};

// Suffixes the test names with Portable for false and Hardware for true.
INSTANTIATE_TEST_SUITE_P(Impl, AesImplTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "Hardware" : "Portable");
                         });

struct BlockVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 Appendix B (the worked cipher example) and Appendix C.1.
constexpr BlockVector kFips197[] = {
    {"AppendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"AppendixC1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

// Checks the expanded-key block calls and the raw-key buffer calls against the same vector;
// AesEncryptBuffer returns 0 on success.
TEST_P(AesImplTest, Fips197VectorsAsBlockAndAsSixteenByteBuffer) {
  for (const auto& v : kFips197) {
    SCOPED_TRACE(v.name);
    const Bytes key = FromHex(v.key);
    const Bytes plain = FromHex(v.plain);
    const Bytes cipher = FromHex(v.cipher);
    const AesKey expanded(key.data());

    Bytes block(16);
    expanded.EncryptBlock(plain.data(), block.data());
    EXPECT_EQ(block, cipher);
    expanded.DecryptBlock(cipher.data(), block.data());
    EXPECT_EQ(block, plain);

    // CBC with a zero IV over one block is the block cipher itself.
    Bytes buffer(16);
    std::size_t produced = 0;
    ASSERT_EQ(AesEncryptBuffer(plain.data(), plain.size(), key.data(), buffer.data(), &produced),
              0u);
    EXPECT_EQ(produced, 16u);
    EXPECT_EQ(buffer, cipher);
    // Decrypts in place with the unexpanded key.
    AesDecryptBuffer(buffer.data(), buffer.size(), key.data());
    EXPECT_EQ(buffer, plain);
  }
}

// SP 800-38A F.2.1 (CBC-AES128) uses IV 000102..0f. With a zero IV the same
// ciphertext comes out when the IV is folded into the first plaintext block,
// which checks the chaining over several blocks against a published vector.
TEST_P(AesImplTest, Sp800_38aCbcChainWithIvFoldedIn) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  // The first CBC block enciphers P1 XOR IV. With a zero IV the code enciphers P1 as given, so
  // storing P1 XOR IV gives the same first ciphertext. Later blocks chain off ciphertext and need
  // no change.
  for (std::size_t i = 0; i < 16; ++i) plain[i] ^= iv[i];

  Bytes buffer = plain;
  const AesKey expanded(key.data());
  expanded.EncryptBuffer(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, cipher);
  expanded.DecryptBuffer(buffer.data(), buffer.size());
  // Decryption returns the folded plaintext, not the published one.
  EXPECT_EQ(buffer, plain);
}

// With no whole block, each output byte is the input plus 0x7D mod 256. For example 0x90 gives
// 0x0D. produced starts at 99 to show it is overwritten with the length.
TEST_P(AesImplTest, BuffersShorterThanABlockAreOnlyShifted) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  for (std::size_t length = 0; length < 16; ++length) {
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length) + 77);
    Bytes buffer(length);
    std::size_t produced = 99;
    ASSERT_EQ(AesEncryptBuffer(plain.data(), length, key.data(), buffer.data(), &produced), 0u);
    EXPECT_EQ(produced, length);
    for (std::size_t i = 0; i < length; ++i) {
      EXPECT_EQ(buffer[i], static_cast<std::uint8_t>(plain[i] + 0x7D)) << "byte " << i;
    }
    AesDecryptBuffer(buffer.data(), length, key.data());
    EXPECT_EQ(buffer, plain);
  }
}

// Whole blocks are CBC, the rest is shifted, the length never changes, and
// the same input always gives the same output; both in place and between
// separate buffers.
TEST_P(AesImplTest, RoundTripsAcrossLengths) {
  const Bytes key = RandomBytes(16, 7);
  const AesKey expanded(key.data());
  constexpr std::size_t kLengths[] = {0, 1, 15, 16, 17, 31, 1023, 1024, 1025, 4095, 4096};
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length));

    // The 0xEE byte past the end catches any write beyond length.
    Bytes separate(length + 1, 0xEE);  // one guard byte past the end
    std::size_t produced = 0;
    ASSERT_EQ(AesEncryptBuffer(plain.data(), length, key.data(), separate.data(), &produced), 0u);
    EXPECT_EQ(produced, length);
    EXPECT_EQ(separate[length], 0xEE);
    separate.resize(length);

    Bytes in_place = plain;
    // A null produced pointer is accepted.
    ASSERT_EQ(AesEncryptBuffer(in_place.data(), length, key.data(), in_place.data(), nullptr), 0u);
    EXPECT_EQ(in_place, separate);

    Bytes by_key = plain;
    expanded.EncryptBuffer(by_key.data(), length);
    EXPECT_EQ(by_key, separate);

    // Rounds down to whole blocks, e.g. 1025 gives 1024 and a one-byte tail; 15 gives 0.
    const std::size_t whole = length - length % 16;
    if (whole != 0) {
      // Only checks that the blocks changed; exact values are covered by the vector tests.
      EXPECT_NE(Bytes(separate.begin(), separate.begin() + static_cast<long>(whole)),
                Bytes(plain.begin(), plain.begin() + static_cast<long>(whole)));
    }
    for (std::size_t i = whole; i < length; ++i) {
      EXPECT_EQ(separate[i], static_cast<std::uint8_t>(plain[i] + 0x7D)) << "tail byte " << i;
    }

    AesDecryptBuffer(separate.data(), length, key.data());
    EXPECT_EQ(separate, plain);
    expanded.DecryptBuffer(by_key.data(), length);
    EXPECT_EQ(by_key, plain);
  }
}

// The two implementations must agree byte for byte on every length, which
// also covers the grouped hardware decryption at each remainder of 8 and 4
// blocks. Runs on Windows as well, where OpenSSL is not available.
TEST(AesTest, HardwareAgreesWithPortable) {
  // Restores the starting choice however the test ends, though the loop switches implementations.
  const ScopedAesChoice choice(true);
  if (!AesUsesHardware()) GTEST_SKIP() << "no AES instructions on this processor";
  // Every length up to 299, then steps of 509 (300, 809, … 3863), covering many remainders of 4
  // and 8 blocks.
  for (std::size_t length = 0; length <= 4096; length += (length < 300 ? 1 : 509)) {
    SCOPED_TRACE(length);
    const Bytes key = RandomBytes(16, static_cast<std::uint32_t>(length) + 1000);
    const AesKey expanded(key.data());
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length));

    Bytes hardware = plain;
    AesSelectHardware(true);
    expanded.EncryptBuffer(hardware.data(), length);
    Bytes portable = plain;
    AesSelectHardware(false);
    expanded.EncryptBuffer(portable.data(), length);
    ASSERT_EQ(hardware, portable);

    // Decrypt each with the other implementation.
    expanded.DecryptBuffer(hardware.data(), length);
    AesSelectHardware(true);
    expanded.DecryptBuffer(portable.data(), length);
    ASSERT_EQ(hardware, plain);
    ASSERT_EQ(portable, plain);
  }
}

#ifdef TARNVAULT_HAVE_OPENSSL
// OpenSSL as a second opinion on the CBC part: AES-128-CBC, zero IV, no
// padding, over the whole blocks of random buffers.
Bytes OpenSslCbc(const Bytes& key, const Bytes& input, bool encrypt) {
  // Padding is turned off, so the output length equals the input length. The extra 16 bytes only
  // give EVP_CipherFinal_ex room. The && chain stops at the first failing call, and the context is
  // freed either way.
  const std::uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(input.size() + 16);
  int written = 0;
  int final_written = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &written, input.data(), static_cast<int>(input.size())) ==
          1 &&
      EVP_CipherFinal_ex(ctx, out.data() + written, &final_written) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(ok);
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

TEST_P(AesImplTest, AgreesWithOpenSsl) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const Bytes key = RandomBytes(16, seed + 500);
    // Spreads lengths over 0..4096, e.g. seed 5 gives 4985 mod 4097 = 888.
    const std::size_t length = (seed * 997u) % 4097u;
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(length, seed);
    const std::size_t whole = length - length % 16;
    const Bytes plain_blocks(plain.begin(), plain.begin() + static_cast<long>(whole));

    Bytes ours = plain;
    // Encrypts in place; only the whole blocks are compared with OpenSSL, since the shifted tail
    // is not CBC.
    AesEncryptBuffer(ours.data(), length, key.data(), ours.data(), nullptr);
    const Bytes theirs = OpenSslCbc(key, plain_blocks, true);
    ASSERT_EQ(Bytes(ours.begin(), ours.begin() + static_cast<long>(whole)), theirs);
    // OpenSSL also decrypts its own ciphertext back, so the reference helper is checked in both
    // directions.
    EXPECT_EQ(OpenSslCbc(key, theirs, false), plain_blocks);

    AesDecryptBuffer(ours.data(), length, key.data());
    EXPECT_EQ(ours, plain);
  }
}
#endif

// A null key, null input or null output with nonzero length returns kAesEncryptFailed. In those
// cases produced and the buffer are left as they were. A zero length with null pointers succeeds
// and reports 0 bytes, and AesDecryptBuffer with a null argument leaves the buffer unchanged.
TEST(AesTest, MissingArgumentsFailWithoutTouchingMemory) {
  const Bytes key(16, 0x11);
  Bytes buffer(32, 0x42);
  std::size_t produced = 1234;
  EXPECT_EQ(AesEncryptBuffer(buffer.data(), buffer.size(), nullptr, buffer.data(), &produced),
            kAesEncryptFailed);
  EXPECT_EQ(AesEncryptBuffer(nullptr, 5, key.data(), buffer.data(), &produced), kAesEncryptFailed);
  EXPECT_EQ(AesEncryptBuffer(buffer.data(), 5, key.data(), nullptr, &produced), kAesEncryptFailed);
  EXPECT_EQ(produced, 1234u);
  EXPECT_EQ(buffer, Bytes(32, 0x42));

  EXPECT_EQ(AesEncryptBuffer(nullptr, 0, key.data(), nullptr, &produced), 0u);
  EXPECT_EQ(produced, 0u);

  AesDecryptBuffer(buffer.data(), buffer.size(), nullptr);
  AesDecryptBuffer(nullptr, 16, key.data());
  EXPECT_EQ(buffer, Bytes(32, 0x42));
}

// Asking for hardware reports the earlier false choice. What AesUsesHardware then says depends on
// the processor, and deselecting must report exactly that.
TEST(AesTest, SelectHardwareReportsThePreviousChoice) {
  const ScopedAesChoice choice(false);
  EXPECT_FALSE(AesUsesHardware());
  EXPECT_FALSE(AesSelectHardware(true));
  const bool available = AesUsesHardware();
  EXPECT_EQ(AesSelectHardware(false), available);
}

// An odd length checks that every byte is zeroed, not just whole words.
TEST(AesTest, SecureWipeZeroes) {
  Bytes secret(37, 0xA5);
  SecureWipe(secret.data(), secret.size());
  EXPECT_EQ(secret, Bytes(37, 0));
}

}  // namespace
}  // namespace tarnvault
