// The password as rotating AES keys, and chunk encryption of container data.
//
// There is no key derivation: the password bytes (at most 256, zero-padded)
// are cut into 16-byte slices and the slices are used in rotation, one per
// chunk. The j-th chunk of a payload (counted from the password record on,
// over the data of every File record in file order) uses slice j mod s, where
// s = ceil(n / 16); with s = 0 it is slice 0, all zeros.
//
// The key state is an object rather than process-wide state: the writer and
// the reader each own one for the payload they handle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/aes.h"

namespace tarnvault {

inline constexpr std::size_t kKeyBufferSize = 256;
inline constexpr std::size_t kMaxKeySlices = kKeyBufferSize / kAesKeySize;

// Results of SetKey.
inline constexpr std::uint32_t kSetKeyOk = 0;
inline constexpr std::uint32_t kSetKeyNullBytes = 0x10001;
inline constexpr std::uint32_t kSetKeyTooLong = 0x10002;
inline constexpr std::uint32_t kSetKeyNegative = 0x10003;

class ChunkCipher {
 public:
  // Starts with no password loaded, as if SetKey had been given n = 0: every
  // chunk uses slice 0, the all-zero key.
  ChunkCipher();
  ~ChunkCipher() { Wipe(); }
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;

  // Loads the key: zero the key buffer, copy the n bytes, s := ceil(n / 16),
  // counter := 0. Returns one of the kSetKey results; on failure the state
  // is left unchanged.
  std::uint32_t SetKey(const std::uint8_t* bytes, long n);

  // Index of the slice the next chunk will use, then moves the counter on.
  // If counter >= s, counter := 0 first.
  std::size_t NextKeySlice();

  // Encrypt or decrypt one chunk in place with the next slice. False, and
  // nothing changed (no slice consumed), when data is null or length < 1.
  bool EncryptChunk(std::uint8_t* data, long length);
  bool DecryptChunk(std::uint8_t* data, long length);

  // Decrypts the chunk with global index `index` (slice index mod s)
  // without moving the counter. Changes nothing in the object, so any
  // number of threads may call it at once while nobody changes the key.
  bool DecryptChunkAt(std::uint64_t index, std::uint8_t* data, long length) const;

  // Consumes one slice without transforming anything (a reader stepping
  // over a chunk of a record it skips).
  void SkipChunk() { NextKeySlice(); }

  std::size_t slice_count() const { return slice_count_; }
  std::size_t counter() const { return counter_; }

  // Zeroes the key buffer and every expanded slice; afterwards the object
  // behaves as a newly constructed one.
  void Wipe();

 private:
  std::array<std::uint8_t, kKeyBufferSize> key_buffer_{};
  std::array<AesKey, kMaxKeySlices> slices_{};  // expanded once per SetKey
  std::size_t slice_count_ = 0;
  std::size_t counter_ = 0;
};

}  // namespace tarnvault
