#include "format/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnvault {
namespace {

std::uint32_t ZlibAdler(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(adler32(adler, data, static_cast<uInt>(size)));
}

// Every length around the sixteen-byte blocks and the reduction runs, from
// every alignment, from the start value and from the largest sums, on
// random bytes and on all-ones bytes (the largest sums a run can reach).
TEST(Adler32, MatchesZlibForEveryLengthAlignmentAndStartValue) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(3 * 5552 + 64);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> ones(noise.size(), 0xFF);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {5535u, 5536u, 5551u, 5552u, 5553u, 5568u, 11104u, 11105u, 16656u}) {
    lengths.push_back(n);
  }
  for (const std::vector<std::uint8_t>* bytes : {&noise, &ones}) {
    for (std::uint32_t start : {kAdlerStart, 0xFFF0FFF0u, 0x12345678u}) {
      for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n : lengths) {
          const std::uint8_t* data = bytes->data() + offset;
          ASSERT_EQ(Adler32(start, data, n), ZlibAdler(start, data, n))
              << "length " << n << ", offset " << offset << ", start " << start;
        }
      }
    }
  }
}

// Summing in pieces of any size gives the sum of the whole.
TEST(Adler32, PiecesAddUpToTheWhole) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(1 << 20);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 7 == 0 ? 0xFF : random());
  const std::uint32_t whole = ZlibAdler(kAdlerStart, data.data(), data.size());
  std::uint32_t pieces = kAdlerStart;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(random() % 40000, data.size() - at);
    pieces = Adler32(pieces, data.data() + at, n);
    at += n;
  }
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace tarnvault
