// Feeds arbitrary bytes to the raw deflate decoder and to zlib's raw
// inflate, and stops on any difference. The first two bytes choose how the
// rest is cut into calls: the input slices and the output rooms, each of one
// fixed size or of sizes varying around it.
//
// Checked: the same verdict (ended, damaged, or waiting for more input);
// for a stream that ends, the same output and the same end; for one cut
// short, the same output; for damaged data, output that agrees with zlib's
// as far as both go. One decoder serves every input, reset in between.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "format/raw_inflate.h"

namespace {

using tarnvault::RawInflate;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  RawInflate::Status status = RawInflate::Status::kNeedInput;
  Bytes output;
  std::size_t used = 0;
};

Outcome Zlib(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  Outcome result;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::uint8_t piece[65536];
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    const int rc = inflate(&z, Z_NO_FLUSH);
    result.output.insert(result.output.end(), piece, piece + (sizeof piece - z.avail_out));
    if (rc == Z_STREAM_END) {
      result.status = RawInflate::Status::kEnded;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result.status = RawInflate::Status::kDamaged;
      break;
    }
    if (z.avail_out != 0) break;
  }
  result.used = size - z.avail_in;
  inflateEnd(&z);
  return result;
}

// Call sizes from a control byte: low three bits a size, bit 3 to vary it.
class Cuts {
 public:
  explicit Cuts(std::uint8_t control) : varied_(control & 8), state_(control | 1u) {
    static constexpr std::size_t kSizes[8] = {1, 2, 3, 7, 31, 300, 4096, 1 << 22};
    size_ = kSizes[control & 7];
  }
  std::size_t Next() {
    if (!varied_) return size_;
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 8) % (2 * size_);
  }

 private:
  std::size_t size_;
  bool varied_;
  std::uint32_t state_;
};

Outcome Ours(RawInflate& inflater, const std::uint8_t* data, std::size_t size, Cuts slices,
             Cuts rooms) {
  Outcome result;
  std::size_t at = 0;
  std::size_t given = 0;
  static Bytes buffer(1 << 18);
  for (;;) {
    const std::span<std::uint8_t> piece(buffer.data(), std::min(rooms.Next(), buffer.size()));
    std::fill(piece.begin(), piece.end(), 0xA5);  // not earlier output
    std::size_t produced = 0;
    if (at == given) given = std::min(size, at + slices.Next());
    const std::uint8_t* in = data + at;
    std::size_t length = given - at;
    result.status = inflater.Run(&in, &length, piece.data(), piece.size(), &produced);
    if (static_cast<std::size_t>(in - data) + length != given || produced > piece.size()) {
      std::abort();
    }
    at = static_cast<std::size_t>(in - data);
    result.output.insert(result.output.end(), piece.begin(),
                         piece.begin() + static_cast<std::ptrdiff_t>(produced));
    if (result.status == RawInflate::Status::kOutputFull) {
      if (produced != piece.size()) std::abort();
      continue;
    }
    if (result.status != RawInflate::Status::kNeedInput) break;
    if (length != 0) std::abort();
    if (at == size) break;
  }
  result.used = at;
  return result;
}

void Compare(const Outcome& ours, const Outcome& zlib) {
  if (ours.status != zlib.status) std::abort();
  if (ours.status == RawInflate::Status::kDamaged) {
    const std::size_t n = std::min(ours.output.size(), zlib.output.size());
    if (!std::equal(ours.output.begin(), ours.output.begin() + static_cast<std::ptrdiff_t>(n),
                    zlib.output.begin())) {
      std::abort();
    }
    return;
  }
  if (ours.used != zlib.used || ours.output != zlib.output) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const auto inflater = std::make_unique<RawInflate>();
  const Cuts slices(data[0]);
  const Cuts rooms(data[1]);
  data += 2;
  size -= 2;
  const Outcome zlib = Zlib(data, size);
  inflater->Reset();
  Compare(Ours(*inflater, data, size, slices, rooms), zlib);
  // Once more in one piece each way, after a reset from wherever the cut
  // run stopped.
  inflater->Reset();
  Compare(Ours(*inflater, data, size, Cuts(7), Cuts(7)), zlib);
  return 0;
}
