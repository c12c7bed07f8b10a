#include "format/chunk_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarnvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A password of `length` printable ASCII characters, all different per
// position so that every slice is a different key.
Bytes Password(std::size_t length) {
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>('!' + i % 90);
  return out;
}

// Slice k of a password as a standalone key: bytes 16k..16k+15, zero-padded.
Bytes SliceKey(const Bytes& password, std::size_t k) {
  Bytes key(16, 0);
  for (std::size_t i = 0; i < 16 && 16 * k + i < password.size(); ++i)
    key[i] = password[16 * k + i];
  return key;
}

// What one chunk must become under a slice, built from the block function
// alone: CBC with a zero IV over the whole blocks, the tail shifted by 0x7D.
Bytes ReferenceEncrypt(const Bytes& key, const Bytes& plain) {
  const AesKey expanded(key.data());
  Bytes out = plain;
  std::uint8_t chain[16] = {};
  const std::size_t whole = plain.size() - plain.size() % 16;
  for (std::size_t offset = 0; offset < whole; offset += 16) {
    for (std::size_t i = 0; i < 16; ++i) chain[i] ^= plain[offset + i];
    expanded.EncryptBlock(chain, chain);
    std::copy(chain, chain + 16, out.begin() + static_cast<long>(offset));
  }
  for (std::size_t i = whole; i < plain.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(plain[i] + 0x7D);
  }
  return out;
}

long Length(const Bytes& b) { return static_cast<long>(b.size()); }

TEST(ChunkCipherTest, ZlibHeaderChunkIsOnlyShifted) {
  ChunkCipher cipher;
  const Bytes password = Password(40);
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  Bytes chunk = {0x78, 0x9C};
  ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
  EXPECT_EQ(chunk, (Bytes{0xF5, 0x19}));

  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  ASSERT_TRUE(cipher.DecryptChunk(chunk.data(), Length(chunk)));
  EXPECT_EQ(chunk, (Bytes{0x78, 0x9C}));
}

// 4096 bytes are 256 whole blocks and no tail; 4095 are 255 blocks and a
// 15-byte tail; 256 bytes (the trailer check block) are 16 whole blocks.
TEST(ChunkCipherTest, ChunksMatchTheBlockReference) {
  const Bytes password = Password(23);
  for (std::size_t length : {std::size_t{256}, std::size_t{4095}, std::size_t{4096}}) {
    SCOPED_TRACE(length);
    ChunkCipher cipher;
    ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
    const Bytes plain = RandomBytes(length, static_cast<std::uint32_t>(length));
    Bytes chunk = plain;
    ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
    EXPECT_EQ(chunk, ReferenceEncrypt(SliceKey(password, 0), plain));

    ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
    ASSERT_TRUE(cipher.DecryptChunk(chunk.data(), Length(chunk)));
    EXPECT_EQ(chunk, plain);
  }
}

// Chunk j uses slice j mod s: checked both through the reported indices and
// through the ciphertext each chunk actually gets.
TEST(ChunkCipherTest, SlicesRotateOnePerChunk) {
  struct Case {
    std::size_t password_length;
    std::size_t slices;
  };
  const Case cases[] = {{0, 0},  {1, 1},  {16, 1}, {17, 2},   {32, 2},
                        {33, 3}, {40, 3}, {64, 4}, {255, 16}, {256, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password_length);
    const Bytes password = Password(c.password_length);
    const std::uint8_t empty = 0;  // SetKey needs a pointer even for n = 0
    const std::uint8_t* bytes = password.empty() ? &empty : password.data();

    ChunkCipher indices;
    ASSERT_EQ(indices.SetKey(bytes, Length(password)), kSetKeyOk);
    EXPECT_EQ(indices.slice_count(), c.slices);
    for (std::size_t j = 0; j < 40; ++j) {
      EXPECT_EQ(indices.NextKeySlice(), c.slices == 0 ? 0 : j % c.slices) << "chunk " << j;
    }

    ChunkCipher writer;
    ChunkCipher reader;
    ASSERT_EQ(writer.SetKey(bytes, Length(password)), kSetKeyOk);
    ASSERT_EQ(reader.SetKey(bytes, Length(password)), kSetKeyOk);
    const std::size_t chunks = 2 * std::max<std::size_t>(c.slices, 1) + 1;
    for (std::size_t j = 0; j < chunks; ++j) {
      const Bytes plain = RandomBytes(100, static_cast<std::uint32_t>(j));
      const std::size_t slice = c.slices == 0 ? 0 : j % c.slices;
      Bytes chunk = plain;
      ASSERT_TRUE(writer.EncryptChunk(chunk.data(), Length(chunk)));
      EXPECT_EQ(chunk, ReferenceEncrypt(SliceKey(password, slice), plain)) << "chunk " << j;
      // A worker decrypts chunk j out of turn, by its index, whatever the
      // cipher's counter says.
      Bytes by_index = chunk;
      ASSERT_TRUE(indices.DecryptChunkAt(j, by_index.data(), Length(by_index)));
      EXPECT_EQ(by_index, plain) << "chunk " << j;
      ASSERT_TRUE(reader.DecryptChunk(chunk.data(), Length(chunk)));
      EXPECT_EQ(chunk, plain) << "chunk " << j;
    }
  }
}

// A reader that steps over some chunks stays in step with the writer.
TEST(ChunkCipherTest, SkippedChunksKeepReaderInStep) {
  const Bytes password = Password(40);
  ChunkCipher writer;
  ChunkCipher reader;
  ASSERT_EQ(writer.SetKey(password.data(), Length(password)), kSetKeyOk);
  ASSERT_EQ(reader.SetKey(password.data(), Length(password)), kSetKeyOk);
  for (std::size_t j = 0; j < 11; ++j) {
    const Bytes plain = RandomBytes(50 + 97 * j, static_cast<std::uint32_t>(j));
    Bytes chunk = plain;
    ASSERT_TRUE(writer.EncryptChunk(chunk.data(), Length(chunk)));
    if (j % 3 == 1 || j == 5) {
      reader.SkipChunk();
      continue;
    }
    ASSERT_TRUE(reader.DecryptChunk(chunk.data(), Length(chunk)));
    EXPECT_EQ(chunk, plain) << "chunk " << j;
  }
}

TEST(ChunkCipherTest, SetKeyRestartsTheSequence) {
  const Bytes password = Password(40);
  ChunkCipher cipher;
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  cipher.SkipChunk();
  cipher.SkipChunk();
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  EXPECT_EQ(cipher.counter(), 0u);
  EXPECT_EQ(cipher.NextKeySlice(), 0u);

  // A shorter password replaces the longer one completely.
  const Bytes shorter = Password(5);
  ASSERT_EQ(cipher.SetKey(shorter.data(), Length(shorter)), kSetKeyOk);
  EXPECT_EQ(cipher.slice_count(), 1u);
  const Bytes plain = RandomBytes(48, 1);
  for (int j = 0; j < 3; ++j) {
    Bytes chunk = plain;
    ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
    EXPECT_EQ(chunk, ReferenceEncrypt(SliceKey(shorter, 0), plain));
  }
}

TEST(ChunkCipherTest, RejectedKeysLeaveStateUnchanged) {
  const Bytes password = Password(40);
  const Bytes too_long = Password(257);
  ChunkCipher cipher;
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  cipher.SkipChunk();

  EXPECT_EQ(cipher.SetKey(nullptr, 10), kSetKeyNullBytes);
  EXPECT_EQ(cipher.SetKey(nullptr, 300), kSetKeyNullBytes);
  EXPECT_EQ(cipher.SetKey(too_long.data(), 257), kSetKeyTooLong);
  EXPECT_EQ(cipher.SetKey(too_long.data(), -1), kSetKeyNegative);

  EXPECT_EQ(cipher.slice_count(), 3u);
  EXPECT_EQ(cipher.counter(), 1u);
  const Bytes plain = RandomBytes(64, 2);
  Bytes chunk = plain;
  ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
  EXPECT_EQ(chunk, ReferenceEncrypt(SliceKey(password, 1), plain));
}

TEST(ChunkCipherTest, EmptyChunksConsumeNoSlice) {
  const Bytes password = Password(40);
  ChunkCipher cipher;
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  cipher.SkipChunk();
  Bytes data = {1, 2, 3};
  for (long length : {0L, -1L, -4096L}) {
    EXPECT_FALSE(cipher.EncryptChunk(data.data(), length));
    EXPECT_FALSE(cipher.DecryptChunk(data.data(), length));
  }
  EXPECT_FALSE(cipher.EncryptChunk(nullptr, 3));
  EXPECT_FALSE(cipher.DecryptChunk(nullptr, 3));
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  EXPECT_EQ(cipher.counter(), 1u);
  EXPECT_EQ(cipher.NextKeySlice(), 1u);
}

// Without a password, and again after Wipe, every chunk uses the all-zero key.
TEST(ChunkCipherTest, NoPasswordMeansTheZeroSlice) {
  const Bytes zero_key(16, 0);
  const Bytes plain = RandomBytes(40, 3);
  ChunkCipher cipher;
  Bytes chunk = plain;
  ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
  EXPECT_EQ(chunk, ReferenceEncrypt(zero_key, plain));

  const Bytes password = Password(64);
  ASSERT_EQ(cipher.SetKey(password.data(), Length(password)), kSetKeyOk);
  cipher.Wipe();
  EXPECT_EQ(cipher.slice_count(), 0u);
  EXPECT_EQ(cipher.counter(), 0u);
  for (int j = 0; j < 3; ++j) {
    chunk = plain;
    ASSERT_TRUE(cipher.EncryptChunk(chunk.data(), Length(chunk)));
    EXPECT_EQ(chunk, ReferenceEncrypt(zero_key, plain));
  }
}

}  // namespace
}  // namespace tarnvault
