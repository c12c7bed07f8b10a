#include "format/chunk_cipher.h"

#include <algorithm>
#include <cstring>

namespace tarnvault {
namespace {

// Slices that hold an expanded key for a password of `slice_count` slices:
// slice 0 is in use even without a password.
std::size_t SlicesInUse(std::size_t slice_count) { return std::max<std::size_t>(slice_count, 1); }

}  // namespace

ChunkCipher::ChunkCipher() { slices_[0].Set(key_buffer_.data()); }

std::uint32_t ChunkCipher::SetKey(const std::uint8_t* bytes, long n) {
  if (bytes == nullptr) return kSetKeyNullBytes;
  if (n > static_cast<long>(kKeyBufferSize)) return kSetKeyTooLong;
  if (n < 0) return kSetKeyNegative;

  const std::size_t length = static_cast<std::size_t>(n);
  const std::size_t previous_in_use = SlicesInUse(slice_count_);
  SecureWipe(key_buffer_.data(), key_buffer_.size());
  if (length != 0) std::memcpy(key_buffer_.data(), bytes, length);
  slice_count_ = (length + kAesKeySize - 1) / kAesKeySize;
  counter_ = 0;

  // Expanding here rather than per chunk keeps the per-chunk cost to the
  // cipher itself; slices the new password does not reach are wiped.
  const std::size_t in_use = SlicesInUse(slice_count_);
  for (std::size_t k = 0; k < in_use; ++k) slices_[k].Set(key_buffer_.data() + k * kAesKeySize);
  for (std::size_t k = in_use; k < previous_in_use; ++k) slices_[k].Wipe();
  return kSetKeyOk;
}

std::size_t ChunkCipher::NextKeySlice() {
  if (counter_ >= slice_count_) counter_ = 0;
  return counter_++;
}

bool ChunkCipher::EncryptChunk(std::uint8_t* data, long length) {
  if (data == nullptr || length < 1) return false;
  slices_[NextKeySlice()].EncryptBuffer(data, static_cast<std::size_t>(length));
  return true;
}

bool ChunkCipher::DecryptChunk(std::uint8_t* data, long length) {
  if (data == nullptr || length < 1) return false;
  slices_[NextKeySlice()].DecryptBuffer(data, static_cast<std::size_t>(length));
  return true;
}

bool ChunkCipher::DecryptChunkAt(std::uint64_t index, std::uint8_t* data, long length) const {
  if (data == nullptr || length < 1) return false;
  const std::size_t slice = slice_count_ == 0 ? 0 : static_cast<std::size_t>(index % slice_count_);
  slices_[slice].DecryptBuffer(data, static_cast<std::size_t>(length));
  return true;
}

void ChunkCipher::Wipe() {
  SecureWipe(key_buffer_.data(), key_buffer_.size());
  for (std::size_t k = 0; k < SlicesInUse(slice_count_); ++k) slices_[k].Wipe();
  slice_count_ = 0;
  counter_ = 0;
  slices_[0].Set(key_buffer_.data());
}

}  // namespace tarnvault
