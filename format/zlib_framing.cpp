/*
 * Wraps RawInflate in the RFC 1950 zlib framing: a two-byte header is checked, the raw deflate
 * body is decoded, then a four-byte trailer is read. Run steps through header, body, trailer and
 * done, and bytes_ with fill_ gathers header and trailer bytes across calls, so input may be split
 * anywhere. Run does not compare the trailer with the output; trailer() gives it big-endian once
 * Run returns kEnded.
 */
#include "format/zlib_framing.h"

namespace tarnvault {

void ZlibFramedInflate::Reset() {
  raw_.Reset();
  phase_ = Phase::kHeader;
  fill_ = 0;
}

ZlibFramedInflate::Status ZlibFramedInflate::Run(const std::uint8_t** in, std::size_t* length,
                                                 std::uint8_t* out, std::size_t room,
                                                 std::size_t* produced) {
  for (;;) {
    switch (phase_) {
      case Phase::kHeader: {
        Take(in, length, 2);
        if (fill_ < 2) return Status::kNeedInput;
        // RFC 1950 2.2: deflate with a window of at most 32 KiB, the check
        // bits right, no preset dictionary.
        const unsigned cmf = bytes_[0];
        const unsigned flg = bytes_[1];
        // For example, 0x78 0x9C passes: method 8, window field 7, and 0x789C = 30876 = 31 * 996;
        // flag bit 0x20 would ask for a preset dictionary.
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 ||
            (flg & 0x20) != 0) {
          return Status::kDamaged;
        }
        phase_ = Phase::kBody;
        // Emptied so bytes_ can gather the trailer later.
        fill_ = 0;
        break;
      }
      case Phase::kBody: {
        // In the body phase, a call with no room returns before any body input is taken.
        if (*produced == room) return Status::kOutputFull;
        switch (raw_.Run(in, length, out, room, produced)) {
          case RawInflate::Status::kEnded:
            // The loop goes on, so the trailer is read in the same call from the bytes after the
            // deflate end.
            phase_ = Phase::kTrailer;
            break;
          case RawInflate::Status::kDamaged:
            return Status::kDamaged;
          case RawInflate::Status::kOutputFull:
            return Status::kOutputFull;
          case RawInflate::Status::kNeedInput:
            return Status::kNeedInput;
        }
        break;
      }
      case Phase::kTrailer:
        Take(in, length, 4);
        if (fill_ < 4) return Status::kNeedInput;
        phase_ = Phase::kDone;
        return Status::kEnded;
      case Phase::kDone:
        return Status::kEnded;
    }
  }
}

std::uint32_t ZlibFramedInflate::trailer() const {
  return (static_cast<std::uint32_t>(bytes_[0]) << 24) |
         (static_cast<std::uint32_t>(bytes_[1]) << 16) |
         (static_cast<std::uint32_t>(bytes_[2]) << 8) | bytes_[3];
}

void ZlibFramedInflate::Take(const std::uint8_t** in, std::size_t* length, std::size_t want) {
  // Copies only until `want` bytes are held, leaving later input for the next phase.
  while (fill_<want&& * length> 0) {
    bytes_[fill_++] = **in;
    ++*in;
    --*length;
  }
}

}  // namespace tarnvault
