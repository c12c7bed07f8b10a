// zlib streams as the container uses them. zlib keeps plain file bytes in
// its window and buffers, so every stream made here allocates through an
// allocator that wipes its memory before releasing it; and each stream is
// released on every path out.
#pragma once

#include <zlib.h>

namespace tarnvault {

// A zero-initialised z_stream whose memory goes through the wiping
// allocator.
z_stream WipingStream();

// The compressor of file data: level 6, 15-bit window, memory level 8,
// default strategy. kZlib streams carry the RFC 1950 header and Adler-32;
// kRaw streams are bare deflate data (RFC 1951), the pieces of a file that
// is compressed in blocks, whose header and check value the writer adds.
enum class DeflateFraming { kZlib, kRaw };

class Deflater {
 public:
  explicit Deflater(DeflateFraming framing = DeflateFraming::kZlib);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // False when zlib could not set the stream up (no memory).
  bool ok() const { return ok_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_ = WipingStream();
  bool ok_ = false;
};

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_ = WipingStream();
  bool ok_ = false;
};

}  // namespace tarnvault
