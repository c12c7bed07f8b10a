// The compressor, in a file of its own: a program that only reads
// containers (the self-decrypting stub) links zlib_stream for the inflater
// and must not pull zlib's deflate in with it.
#include "format/zlib_stream.h"

namespace tarnvault {

Deflater::Deflater(DeflateFraming framing) {
  const int window_bits = framing == DeflateFraming::kZlib ? 15 : -15;
  ok_ = deflateInit2(&z_, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  // The writer finishes its streams by hand, so zlib may report the stream
  // as incomplete here; the memory is released either way.
  if (ok_) deflateEnd(&z_);
}

}  // namespace tarnvault
