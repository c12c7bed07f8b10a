// The zlib framing round the deflate decoder: streams cut anywhere give
// zlib's output and trailer, and each header fault is refused.
#include "format/zlib_framing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/adler32.h"

namespace tarnvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

Bytes Sample() {
  Bytes data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<std::uint8_t>((i * 7) % 251 + i / 97));
  return data;
}

struct Outcome {
  ZlibFramedInflate::Status status = ZlibFramedInflate::Status::kNeedInput;
  Bytes output;
  std::size_t left = 0;  // input after the point where it stopped
};

// Feeds `stream` in pieces of `step` bytes into output pieces of
// `out_step` bytes until it ends, is refused or the input runs out.
Outcome Inflate(ZlibFramedInflate& inflate, const Bytes& stream, std::size_t step,
                std::size_t out_step) {
  Outcome outcome;
  std::vector<std::uint8_t> piece(out_step + ZlibFramedInflate::kMaxWritePast);
  std::size_t offset = 0;
  for (;;) {
    const std::size_t take = std::min(step, stream.size() - offset);
    const std::uint8_t* in = stream.data() + offset;
    std::size_t length = take;
    for (;;) {
      std::size_t produced = 0;
      outcome.status = inflate.Run(&in, &length, piece.data(), out_step, &produced);
      outcome.output.insert(outcome.output.end(), piece.begin(),
                            piece.begin() + static_cast<std::ptrdiff_t>(produced));
      if (outcome.status != ZlibFramedInflate::Status::kOutputFull) break;
    }
    offset += take - length;
    if (outcome.status != ZlibFramedInflate::Status::kNeedInput || offset == stream.size()) {
      outcome.left = stream.size() - offset;
      return outcome;
    }
  }
}

TEST(ZlibFramedInflateTest, GivesZlibsOutputAndTrailerHoweverCut) {
  const Bytes data = Sample();
  Bytes stream = Compress(data);
  stream.push_back(0xEE);  // whatever follows the stream stays unread
  auto inflate = std::make_unique<ZlibFramedInflate>();
  for (const std::size_t step :
       {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}, stream.size()}) {
    for (const std::size_t out_step : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(::testing::Message() << step << " in, " << out_step << " out");
      inflate->Reset();
      const Outcome outcome = Inflate(*inflate, stream, step, out_step);
      ASSERT_EQ(outcome.status, ZlibFramedInflate::Status::kEnded);
      EXPECT_EQ(outcome.output, data);
      EXPECT_EQ(outcome.left, 1u);
      EXPECT_EQ(inflate->trailer(), Adler32(kAdlerStart, data.data(), data.size()));
    }
  }
}

TEST(ZlibFramedInflateTest, RefusesEachHeaderFault) {
  const Bytes good = Compress(Sample());
  // A header whose check bits are right for the changed first byte.
  const auto with_header = [&](std::uint8_t cmf, std::uint8_t flg_high) {
    Bytes stream = good;
    stream[0] = cmf;
    const unsigned base = (static_cast<unsigned>(cmf) << 8) | flg_high;
    stream[1] = static_cast<std::uint8_t>(flg_high + (31 - base % 31) % 31);
    return stream;
  };
  struct Case {
    const char* what;
    Bytes stream;
    ZlibFramedInflate::Status status;
  };
  Bytes bad_check = good;
  bad_check[1] ^= 0x01;
  Bytes bad_trailer_kept = good;
  bad_trailer_kept.back() ^= 0xFF;
  const Case cases[] = {
      {"the stream as zlib made it", good, ZlibFramedInflate::Status::kEnded},
      {"a smaller window is fine", with_header(0x28, 0x00), ZlibFramedInflate::Status::kEnded},
      {"not deflate", with_header(0x79, 0x00), ZlibFramedInflate::Status::kDamaged},
      {"a window over 32 KiB", with_header(0x88, 0x00), ZlibFramedInflate::Status::kDamaged},
      {"check bits wrong", bad_check, ZlibFramedInflate::Status::kDamaged},
      {"a preset dictionary", with_header(0x78, 0x20), ZlibFramedInflate::Status::kDamaged},
      // The trailer is the caller's to compare: a wrong one still ends.
      {"a wrong trailer", bad_trailer_kept, ZlibFramedInflate::Status::kEnded},
  };
  auto inflate = std::make_unique<ZlibFramedInflate>();
  for (const Case& c : cases) {
    inflate->Reset();
    EXPECT_EQ(Inflate(*inflate, c.stream, 3, 4096).status, c.status) << c.what;
  }
  // A stream cut inside its trailer waits for the rest.
  inflate->Reset();
  const Bytes cut(good.begin(), good.end() - 2);
  EXPECT_EQ(Inflate(*inflate, cut, 4096, 65536).status, ZlibFramedInflate::Status::kNeedInput);
}

}  // namespace
}  // namespace tarnvault
