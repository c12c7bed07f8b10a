// The zlib framing (RFC 1950) around a raw deflate stream, for a stream that
// is inflated in pieces of any size: the two header bytes are checked here,
// the deflate data go to RawInflate, and the four trailer bytes are kept for
// the caller. The caller computes the Adler-32 of the output itself, once
// over each run of output rather than inside the inflate loop, and compares
// it with trailer().
//
// Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/raw_inflate.h"

namespace tarnvault {

class ZlibFramedInflate {
 public:
  enum class Status { kNeedInput, kOutputFull, kEnded, kDamaged };

  // Bytes past the new end of the output that Run may have overwritten.
  static constexpr std::size_t kMaxWritePast = RawInflate::kMaxWritePast;

  // Allocation-free, and large (it holds a RawInflate): keep it on the heap.
  ZlibFramedInflate() = default;
  ZlibFramedInflate(const ZlibFramedInflate&) = delete;
  ZlibFramedInflate& operator=(const ZlibFramedInflate&) = delete;

  // Ready for the next stream; allocates nothing.
  void Reset();

  // Consumes input from *in (moving it on) and appends output to `out`,
  // which has `room` bytes, adding to *produced. kNeedInput: all input is
  // taken and all output given. kOutputFull: *produced == room and the
  // stream goes on. kEnded: the trailer is complete (input after it stays
  // in *in). kDamaged: a bad header (not deflate, a window over 32 KiB, the
  // check bits wrong, or a preset dictionary) or bad deflate data.
  Status Run(const std::uint8_t** in, std::size_t* length, std::uint8_t* out, std::size_t room,
             std::size_t* produced);

  // After kEnded: the Adler-32 the trailer holds (big-endian, RFC 1950).
  std::uint32_t trailer() const;

 private:
  enum class Phase { kHeader, kBody, kTrailer, kDone };

  // Moves input into bytes_ until it holds `want` bytes or the input ends.
  void Take(const std::uint8_t** in, std::size_t* length, std::size_t want);

  RawInflate raw_;
  Phase phase_ = Phase::kHeader;
  std::uint8_t bytes_[4] = {};
  std::size_t fill_ = 0;
};

}  // namespace tarnvault
