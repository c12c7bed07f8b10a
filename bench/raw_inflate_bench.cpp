// The deflate decoder against zlib's raw inflate, in bytes of output a
// second, fed the way the extraction pipeline feeds it: input in 256 KiB
// segments, output into 128 KiB pieces. Text-like, record-like and
// incompressible data as one 4 MiB level-6 stream each, and a thousand
// 4 KiB streams of text and records, each decoder reset before each.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/raw_inflate.h"

namespace tarnvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Compressed input is handed to each decoder at most this many bytes at a time, so a longer stream
// takes several segments, each starting where the decoder stopped consuming.
constexpr std::size_t kSegment = 256 * 1024;
// One output buffer is reused for every call and its contents are discarded; only how much is
// produced matters.
constexpr std::size_t kPiece = 128 * 1024;

// Words are drawn from a fixed list, each followed by a space or, about one time in eleven, a
// comma, and the result is cut to exactly `size` bytes, so the last word may be partial.
Bytes TextLike(std::mt19937& random, std::size_t size) {
  static const char* const kWords[] = {
      "the",     "of",   "extraction", "file",   "and",    "record", "to",      "a",
      "segment", "is",   "in",         "window", "folder", "stream", "between", "without",
      "returns", "size", "\n",         "name",   "2024",   "which",  "whole",   "piece"};
  Bytes out;
  while (out.size() < size) {
    const std::string word = kWords[random() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(random() % 11 == 0 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

// Each record takes 22 bytes: a little-endian counter starting at 1000, a little-endian amount
// below 100000, a name zero-padded to 12 bytes, a byte from 0 to 2 and a zero byte; the last
// record may be cut short by the resize.
Bytes Records(std::mt19937& random, std::size_t size) {
  static const char* const kNames[] = {"invoice", "payment", "refund", "transfer", "fee"};
  Bytes out;
  for (std::uint32_t n = 1000; out.size() < size; ++n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    const auto amount = static_cast<std::uint32_t>(random() % 100000);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(amount >> (8 * i)));
    const std::string name = kNames[random() % std::size(kNames)];
    Bytes field(12, 0);
    std::copy(name.begin(), name.end(), field.begin());
    out.insert(out.end(), field.begin(), field.end());
    out.push_back(static_cast<std::uint8_t>(random() % 3));
    out.push_back(0);
  }
  out.resize(size);
  return out;
}

// Each byte is the low 8 bits of one generator output, which leaves deflate little to find.
Bytes Noise(std::mt19937& random, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Negative window bits give raw deflate with no header or trailer, matching the decoders' raw
// mode; the deflateBound-sized buffer holds the whole result, so one Z_FINISH call must end the
// stream, and anything else aborts.
Bytes Deflate(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One set: the compressed streams and their total output.
struct Set {
  std::vector<Bytes> streams;
  // The sum of the uncompressed sizes, reported as bytes processed per iteration.
  std::size_t output = 0;
};

// The fixed seed makes both decoders see identical data. "small" alternates text and records, 500
// streams of 4096 bytes each; any other kind gives one 4 MiB stream, with every kind but "text"
// and "records" giving noise.
Set MakeSet(const std::string& kind) {
  std::mt19937 random(5);
  Set set;
  std::vector<Bytes> plain;
  if (kind == "small") {
    for (int i = 0; i < 1000; ++i) {
      plain.push_back(i % 2 == 0 ? TextLike(random, 4096) : Records(random, 4096));
    }
  } else {
    const std::size_t size = 4 << 20;
    plain.push_back(kind == "text"      ? TextLike(random, size)
                    : kind == "records" ? Records(random, size)
                                        : Noise(random, size));
  }
  for (const Bytes& p : plain) {
    set.streams.push_back(Deflate(p));
    set.output += p.size();
  }
  return set;
}

void Ours(benchmark::State& state, const std::string& kind) {
  const Set set = MakeSet(kind);
  auto inflater = std::make_unique<RawInflate>();
  Bytes piece(kPiece);
  for (auto _ : state) {
    for (const Bytes& stream : set.streams) {
      inflater->Reset();
      RawInflate::Status status = RawInflate::Status::kNeedInput;
      // After each segment `at` is recomputed from how far Run advanced `in`, so unconsumed bytes
      // are offered again at the start of the next segment; the stream is done only at kEnded.
      for (std::size_t at = 0; status != RawInflate::Status::kEnded;) {
        const std::uint8_t* in = stream.data() + at;
        std::size_t length = std::min(kSegment, stream.size() - at);
        // Run is called again while it reports a full piece, draining all output that the current
        // segment can give.
        do {
          std::size_t produced = 0;
          status = inflater->Run(&in, &length, piece.data(), piece.size(), &produced);
          // Keeps the compiler from dropping the writes into the piece.
          benchmark::DoNotOptimize(piece.data());
        } while (status == RawInflate::Status::kOutputFull);
        if (status == RawInflate::Status::kDamaged) std::abort();
        at = static_cast<std::size_t>(in - stream.data());
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.output));
}

void Zlib(benchmark::State& state, const std::string& kind) {
  const Set set = MakeSet(kind);
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes piece(kPiece);
  for (auto _ : state) {
    for (const Bytes& stream : set.streams) {
      inflateReset(&z);
      int rc = Z_OK;
      // Mirrors the feeding in Ours with zlib's raw inflate; inflateReset reuses the state between
      // streams instead of initializing anew.
      for (std::size_t at = 0; rc != Z_STREAM_END;) {
        const std::size_t length = std::min(kSegment, stream.size() - at);
        z.next_in = const_cast<Bytef*>(stream.data() + at);
        z.avail_in = static_cast<uInt>(length);
        do {
          z.next_out = piece.data();
          z.avail_out = static_cast<uInt>(piece.size());
          rc = inflate(&z, Z_NO_FLUSH);
          benchmark::DoNotOptimize(piece.data());
        } while (rc == Z_OK && z.avail_out == 0);
        // Z_BUF_ERROR only reports that no progress was possible and is not treated as a failure.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) std::abort();
        // Advances by the bytes zlib consumed: the segment length minus what remains in avail_in.
        at += length - z.avail_in;
      }
    }
  }
  inflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.output));
}

BENCHMARK_CAPTURE(Ours, text, std::string("text"));
BENCHMARK_CAPTURE(Zlib, text, std::string("text"));
BENCHMARK_CAPTURE(Ours, records, std::string("records"));
BENCHMARK_CAPTURE(Zlib, records, std::string("records"));
// The noise set is registered under the name "incompressible".
BENCHMARK_CAPTURE(Ours, incompressible, std::string("noise"));
BENCHMARK_CAPTURE(Zlib, incompressible, std::string("noise"));
BENCHMARK_CAPTURE(Ours, streams_of_4KiB, std::string("small"));
BENCHMARK_CAPTURE(Zlib, streams_of_4KiB, std::string("small"));

}  // namespace
}  // namespace tarnvault

BENCHMARK_MAIN();
