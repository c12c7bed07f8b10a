#include "format/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarnvault {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = RawInflate::Status;

// What a decoder made of a whole input.
struct Outcome {
  Status status = Status::kNeedInput;
  Bytes output;
  std::size_t used = 0;  // input bytes taken
};

// zlib's raw inflate over the whole input at once, the reference.
Outcome ZlibInflate(const Bytes& input) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Outcome result;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  std::uint8_t piece[65536];
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    const int rc = inflate(&z, Z_NO_FLUSH);
    result.output.insert(result.output.end(), piece, piece + (sizeof piece - z.avail_out));
    if (rc == Z_STREAM_END) {
      result.status = Status::kEnded;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result.status = Status::kDamaged;
      break;
    }
    if (z.avail_out != 0) break;  // all input taken
  }
  result.used = input.size() - z.avail_in;
  inflateEnd(&z);
  return result;
}

// Sizes of the input slices and output rooms of successive calls.
using Sizes = std::function<std::size_t()>;

// RawInflate over the input in slices, each call writing into a fresh
// buffer filled with junk, after a few junk bytes it must not read.
Outcome Inflate(RawInflate& inflater, const Bytes& input, const Sizes& slice, const Sizes& room) {
  Outcome result;
  std::size_t at = 0;
  std::size_t given = 0;
  Bytes piece;
  for (;;) {
    const std::size_t skip = room() % 3;
    piece.assign(skip + room(), 0xA5);
    std::size_t produced = skip;
    if (at == given) given = std::min(input.size(), at + slice());
    const std::uint8_t* in = input.data() + at;
    std::size_t length = given - at;
    result.status = inflater.Run(&in, &length, piece.data(), piece.size(), &produced);
    EXPECT_EQ(static_cast<std::size_t>(in - input.data()) + length, given);
    // Nothing written further past the output than the decoder owns to
    // (a wide copy that overshoots does so by less than this look).
    const std::size_t untouched = std::min(piece.size(), produced + RawInflate::kMaxWritePast);
    const std::size_t looked = std::min(piece.size(), untouched + 64);
    for (std::size_t i = untouched; i < looked; ++i) EXPECT_EQ(piece[i], 0xA5) << i - produced;
    at = static_cast<std::size_t>(in - input.data());
    result.output.insert(result.output.end(), piece.begin() + static_cast<std::ptrdiff_t>(skip),
                         piece.begin() + static_cast<std::ptrdiff_t>(produced));
    if (result.status == Status::kOutputFull) {
      EXPECT_EQ(produced, piece.size());
      continue;
    }
    if (result.status != Status::kNeedInput) break;
    EXPECT_EQ(length, 0u);
    if (at == input.size()) break;
  }
  result.used = at;
  return result;
}

Sizes Fixed(std::size_t n) {
  return [n] { return n; };
}
Sizes Random(std::mt19937& random, std::size_t most) {
  return [&random, most] { return 1 + random() % most; };
}

// The same verdict as zlib; for a whole stream the same output and end,
// for damaged data output that agrees with zlib's as far as both go.
void ExpectSameAsZlib(const Outcome& ours, const Outcome& zlib, const std::string& what) {
  ASSERT_EQ(ours.status, zlib.status) << what;
  if (ours.status == Status::kDamaged) {
    const std::size_t n = std::min(ours.output.size(), zlib.output.size());
    ASSERT_TRUE(std::equal(ours.output.begin(),
                           ours.output.begin() + static_cast<std::ptrdiff_t>(n),
                           zlib.output.begin()))
        << what;
    return;
  }
  ASSERT_EQ(ours.used, zlib.used) << what;
  ASSERT_TRUE(ours.output == zlib.output)
      << what << ": " << ours.output.size() << " bytes, zlib " << zlib.output.size();
}

// Every way of cutting tried on each stream: whole, one byte of input at a
// time, one byte of room at a time, random cuts of both.
void ExpectSameAsZlibInPieces(RawInflate& inflater, const Bytes& input, std::mt19937& random,
                              const std::string& what, bool byte_by_byte = true) {
  const Outcome zlib = ZlibInflate(input);
  const auto check = [&](const Sizes& slice, const Sizes& room, const char* how) {
    inflater.Reset();
    ExpectSameAsZlib(Inflate(inflater, input, slice, room), zlib, what + ", " + how);
  };
  check(Fixed(input.size() + 1), Fixed(zlib.output.size() + 300), "whole");
  if (byte_by_byte) {
    check(Fixed(1), Fixed(1 << 17), "one input byte a call");
    check(Fixed(1 << 20), Fixed(1), "one output byte a call");
  }
  check(Random(random, 64), Random(random, 600), "small cuts");
  check(Random(random, 40000), Random(random, 140000), "large cuts");
}

// Deflate data written a bit at a time.
class BitWriter {
 public:
  // `count` bits of `value`, lowest first (header fields, extra bits);
  // zeros past its 32 bits.
  BitWriter& Put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit(i < 32 ? (value >> i) & 1 : 0);
    return *this;
  }
  // A block header: the final-block bit and the block type.
  BitWriter& Block(bool final, std::uint32_t type) { return Put(final, 1).Put(type, 2); }
  // A Huffman code of `count` bits, first bit highest.
  BitWriter& Code(std::uint32_t code, unsigned count) {
    for (unsigned i = count; i-- > 0;) Bit((code >> i) & 1);
    return *this;
  }
  // Fixed-code symbols (RFC 1951 3.2.6).
  BitWriter& FixedSymbol(unsigned symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  BitWriter& FixedText(const char* text) {
    while (*text != '\0') FixedSymbol(static_cast<std::uint8_t>(*text++));
    return *this;
  }
  // Whole bytes from the next byte boundary on (stored blocks).
  BitWriter& Bytes(const tarnvault::Bytes& bytes) {
    while (count_ % 8 != 0) Bit(0);
    for (std::uint8_t b : bytes) Put(b, 8);
    return *this;
  }
  // A dynamic block header whose code-length code gives lengths 0..15 four
  // bits each, so that each length is written as itself.
  BitWriter& DynamicHeader(bool final, const tarnvault::Bytes& lit, const tarnvault::Bytes& dist) {
    Block(final, 2).Put(static_cast<std::uint32_t>(lit.size() - 257), 5);
    Put(static_cast<std::uint32_t>(dist.size() - 1), 5).Put(15, 4);
    Put(0, 3).Put(0, 3).Put(0, 3);  // 16, 17, 18
    for (int i = 0; i < 16; ++i) Put(4, 3);
    for (std::uint8_t n : lit) Code(n, 4);
    for (std::uint8_t n : dist) Code(n, 4);
    return *this;
  }
  tarnvault::Bytes Done() const { return bytes_; }

 private:
  void Bit(std::uint32_t bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | bit << (count_ % 8));
    ++count_;
  }
  tarnvault::Bytes bytes_;
  std::size_t count_ = 0;
};

// Canonical codes of the given lengths (RFC 1951 3.2.2).
std::vector<std::uint32_t> CanonicalCodes(const Bytes& lengths) {
  std::uint32_t per_length[16] = {};
  for (std::uint8_t n : lengths) ++per_length[n];
  per_length[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// Literal/length lengths: literals 'a'..'e', the end of block, lengths 3
// and 258; eight codes of 3 bits.
Bytes SmallLitLengths() {
  Bytes lengths(286, 0);
  for (char c : {'a', 'b', 'c', 'd', 'e'}) lengths[static_cast<std::uint8_t>(c)] = 3;
  lengths[256] = 3;
  lengths[257] = 3;  // length 3
  lengths[285] = 3;  // length 258
  return lengths;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct HandMade {
  const char* name;
  Bytes stream;
  Status status;
  Bytes output;  // for a stream that ends
};

std::vector<HandMade> HandMadeStreams() {
  std::vector<HandMade> cases;
  const auto add = [&](const char* name, const BitWriter& w, Status status, Bytes output = {}) {
    cases.push_back({name, w.Done(), status, std::move(output)});
  };
  const Bytes lit = SmallLitLengths();
  const std::vector<std::uint32_t> lit_codes = CanonicalCodes(lit);
  const auto sym = [&](BitWriter& w, unsigned s) -> BitWriter& {
    return w.Code(lit_codes[s], lit[s]);
  };

  add("stored block of length 0", BitWriter().Block(true, 0).Bytes({0, 0, 0xFF, 0xFF}),
      Status::kEnded);
  add("stored blocks then trailing bytes",
      BitWriter()
          .Block(false, 0)
          .Bytes({3, 0, 0xFC, 0xFF, 'a', 'b', 'c'})
          .Block(true, 0)
          .Bytes({1, 0, 0xFE, 0xFF, 'd', 0x77, 0x77}),
      Status::kEnded, Text("abcd"));
  add("stored length not matching its complement",
      BitWriter().Block(true, 0).Bytes({3, 0, 0xFC, 0xFE, 'a', 'b', 'c'}), Status::kDamaged);
  add("block type 3", BitWriter().Block(true, 3).Put(0, 13), Status::kDamaged);
  add("empty final fixed block, then a stray byte",
      BitWriter().Block(true, 1).FixedSymbol(256).Bytes({0x55}), Status::kEnded);
  add("empty fixed block, then an empty final one",
      BitWriter().Block(false, 1).FixedSymbol(256).Block(true, 1).FixedSymbol(256), Status::kEnded);
  add("distance exactly to the start",
      BitWriter().Block(true, 1).FixedText("abc").FixedSymbol(257).Code(2, 5).FixedSymbol(256),
      Status::kEnded, Text("abcabc"));
  add("distance one past the start",
      BitWriter().Block(true, 1).FixedText("abc").FixedSymbol(257).Code(3, 5).FixedSymbol(256),
      Status::kDamaged);
  {
    // The same two after enough input for the fast loop.
    const auto long_start = [](unsigned distance) {
      BitWriter w;
      w.Block(true, 1);
      for (unsigned i = 0; i < 40; ++i) w.FixedSymbol('a' + i % 26);
      w.FixedSymbol(257).Code(10, 5).Put(distance - 33, 4);  // distances 33..48
      for (int i = 0; i < 40; ++i) w.FixedSymbol('z');
      return w.FixedSymbol(256);
    };
    Bytes out;
    for (int i = 0; i < 40; ++i) out.push_back(static_cast<std::uint8_t>('a' + i % 26));
    out.insert(out.end(), out.begin(), out.begin() + 3);
    out.insert(out.end(), 40, 'z');
    add("distance exactly to the start, after 40 literals", long_start(40), Status::kEnded, out);
    add("distance one past the start, after 40 literals", long_start(41), Status::kDamaged);
  }
  add("length 258 at distance 1",
      BitWriter().Block(true, 1).FixedSymbol('x').FixedSymbol(285).Code(0, 5).FixedSymbol(256),
      Status::kEnded, Bytes(259, 'x'));
  add("length 258 spelt as 227 + 31",
      BitWriter()
          .Block(true, 1)
          .FixedSymbol('y')
          .FixedSymbol(284)
          .Put(31, 5)
          .Code(0, 5)
          .FixedSymbol(256),
      Status::kEnded, Bytes(259, 'y'));
  add("fixed literal/length symbol 286",
      BitWriter().Block(true, 1).FixedSymbol('a').FixedSymbol(286).Put(0, 16), Status::kDamaged);
  add("fixed literal/length symbol 287", BitWriter().Block(true, 1).FixedSymbol(287).Put(0, 16),
      Status::kDamaged);
  add("fixed distance symbol 30",
      BitWriter().Block(true, 1).FixedSymbol('a').FixedSymbol(257).Code(30, 5).Put(0, 16),
      Status::kDamaged);
  add("fixed distance symbol 31",
      BitWriter().Block(true, 1).FixedSymbol('a').FixedSymbol(257).Code(31, 5).Put(0, 16),
      Status::kDamaged);
  add("287 literal/length codes", BitWriter().Block(true, 2).Put(30, 5).Put(0, 5).Put(0, 20),
      Status::kDamaged);
  add("31 distance codes", BitWriter().Block(true, 2).Put(0, 5).Put(30, 5).Put(0, 20),
      Status::kDamaged);
  // HCLEN 4: the lengths of 16, 17, 18 and 0.
  add("code-length code over-subscribed",
      BitWriter()
          .Block(true, 2)
          .Put(0, 5)
          .Put(0, 5)
          .Put(0, 4)
          .Put(1, 3)
          .Put(1, 3)
          .Put(1, 3)
          .Put(0, 3)
          .Put(0, 20),
      Status::kDamaged);
  add("code-length code incomplete",
      BitWriter()
          .Block(true, 2)
          .Put(0, 5)
          .Put(0, 5)
          .Put(0, 4)
          .Put(2, 3)
          .Put(2, 3)
          .Put(2, 3)
          .Put(0, 3)
          .Put(0, 20),
      Status::kDamaged);
  add("code-length code of one code of one bit",
      BitWriter()
          .Block(true, 2)
          .Put(0, 5)
          .Put(0, 5)
          .Put(0, 4)
          .Put(0, 3)
          .Put(0, 3)
          .Put(0, 3)
          .Put(1, 3)
          .Put(0, 20),
      Status::kDamaged);
  // zlib reads each length of an empty code-length code as a 0 of one bit.
  add("code-length code without codes, cut short",
      BitWriter().Block(true, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 12).Put(0, 200),
      Status::kNeedInput);
  add("code-length code without codes",
      BitWriter().Block(true, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 12).Put(0, 300),
      Status::kDamaged);
  // Code-length code: 0, 16, 17 and 18 of two bits (codes 00 01 10 11 for
  // 0, 16, 17, 18 in symbol order: 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11).
  // Faulty repeats are followed by 64 bits, so that read whole the lengths
  // are read a word at a time up to the fault.
  const auto repeats = [](BitWriter w) {
    return w.Block(true, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(2, 3).Put(2, 3).Put(2, 3).Put(2, 3);
  };
  add("repeat of the previous length with none before",
      repeats(BitWriter()).Code(1, 2).Put(0, 2).Put(0, 64), Status::kDamaged);
  add("zero repeat running past the last length",
      repeats(BitWriter())
          .Code(3, 2)
          .Put(127, 7)
          .Code(3, 2)
          .Put(127, 7)
          .Code(3, 2)
          .Put(0, 7)
          .Put(0, 64),
      Status::kDamaged);
  add("previous-length repeat running past the last length",
      repeats(BitWriter())
          .Code(3, 2)
          .Put(127, 7)
          .Code(3, 2)
          .Put(105, 7)
          .Code(0, 2)
          .Code(1, 2)
          .Put(0, 2)
          .Put(0, 64),
      Status::kDamaged);
  {
    Bytes no_end = lit;
    no_end[256] = 0;
    no_end[0] = 3;
    add("literal/length code without an end-of-block code",
        BitWriter().DynamicHeader(true, no_end, {1}).Put(0, 20), Status::kDamaged);
    Bytes over = lit;
    over[1] = 3;
    add("literal/length code over-subscribed",
        BitWriter().DynamicHeader(true, over, {1}).Put(0, 20), Status::kDamaged);
    Bytes under = lit;
    under['e'] = 0;
    add("literal/length code incomplete", BitWriter().DynamicHeader(true, under, {1}).Put(0, 20),
        Status::kDamaged);
    Bytes only_end(257, 0);
    only_end[256] = 1;
    add("literal/length code of the end-of-block code alone, no distance codes",
        BitWriter().DynamicHeader(true, only_end, {0}).Code(0, 1), Status::kEnded);
    add("literal/length code of one code, its missing second half",
        BitWriter().DynamicHeader(true, only_end, {0}).Code(1, 1).Put(0, 20), Status::kDamaged);
  }
  add("distance code over-subscribed", BitWriter().DynamicHeader(true, lit, {1, 1, 1}).Put(0, 20),
      Status::kDamaged);
  add("distance code incomplete", BitWriter().DynamicHeader(true, lit, {1, 2}).Put(0, 20),
      Status::kDamaged);
  {
    BitWriter w;
    w.DynamicHeader(true, lit, {0, 0});
    sym(w, 'a');
    sym(w, 'b');
    sym(w, 256);
    add("no distance codes, none used", w, Status::kEnded, Text("ab"));
  }
  {
    BitWriter w;
    w.DynamicHeader(true, lit, {0, 0});
    sym(w, 'a');
    sym(w, 257).Code(0, 1).Put(0, 20);
    add("no distance codes, one used", w, Status::kDamaged);
  }
  {
    BitWriter w;
    w.DynamicHeader(true, lit, {0, 1});
    sym(w, 'a');
    sym(w, 'b');
    sym(w, 257).Code(0, 1);  // distance symbol 1: distance 2
    sym(w, 285).Code(0, 1);
    sym(w, 256);
    Bytes out = Text("ababa");
    for (int i = 0; i < 258; ++i) out.push_back(out[out.size() - 2]);
    add("distance code of one code of one bit", w, Status::kEnded, out);
  }
  {
    BitWriter w;
    w.DynamicHeader(true, lit, {0, 1});
    sym(w, 'a');
    sym(w, 'b');
    sym(w, 257).Code(1, 1).Put(0, 20);
    add("distance code of one code, its missing second half", w, Status::kDamaged);
  }
  {
    // A previous-length repeat reaching from the literal/length lengths
    // into the distance lengths. Code-length code: 0, 16, 18 of two bits,
    // 1 and 2 of three; literal/length code: 'a' of one bit, end of block
    // and length 3 of two; four distance codes of two bits.
    const auto header = [] {
      BitWriter w;
      w.Block(true, 2).Put(1, 5).Put(3, 5).Put(14, 4);
      for (unsigned n : {2u, 0u, 2u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 3u, 0u, 3u}) {
        w.Put(n, 3);
      }
      w.Code(2, 2).Put(86, 7).Code(6, 3);             // 97 zeros, 'a'
      w.Code(2, 2).Put(127, 7).Code(2, 2).Put(9, 7);  // 158 zeros
      w.Code(7, 3).Code(7, 3);                        // 256, 257
      return w;
    };
    const auto data = [](BitWriter& w) {
      return w.Code(0, 1).Code(0, 1).Code(3, 2).Code(0, 2).Code(2, 2);
    };
    BitWriter across = header();
    across.Code(1, 2).Put(0, 2).Code(7, 3);  // the distances
    add("previous length repeated across into the distance lengths", data(across), Status::kEnded,
        Text("aaaaa"));
    // The same with the repeat one too long, and room to read it a word at
    // a time: the tables would be whole without the repeat's last length.
    BitWriter past = header();
    past.Code(1, 2).Put(2, 2);
    add("previous length repeated past the distance lengths", data(past).Put(0, 128),
        Status::kDamaged);
  }
  return cases;
}

TEST(RawInflate, HandMadeStreamsGiveTheirVerdictAsZlibDoes) {
  std::mt19937 random(1951);
  auto inflater = std::make_unique<RawInflate>();
  for (const HandMade& c : HandMadeStreams()) {
    SCOPED_TRACE(c.name);
    const Outcome zlib = ZlibInflate(c.stream);
    EXPECT_EQ(zlib.status, c.status) << "the case is not what its name says";
    if (c.status == Status::kEnded) {
      EXPECT_TRUE(zlib.output == c.output);
    }
    ExpectSameAsZlibInPieces(*inflater, c.stream, random, c.name);
  }
}

// Test data of the kinds the container holds.
Bytes TextLike(std::mt19937& random, std::size_t size) {
  static const char* const kWords[] = {
      "the", "of",     "container", "file",   "and",    "record", "to", "a",    "segment", "is",
      "in",  "window", "key",       "folder", "stream", "\n",     "  ", "1998", "0x7f"};
  Bytes out;
  while (out.size() < size) {
    const char* word = kWords[random() % std::size(kWords)];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
    out.push_back(random() % 9 == 0 ? '.' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes Noise(std::mt19937& random, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

Bytes Runs(std::mt19937& random, std::size_t size) {
  Bytes out;
  while (out.size() < size) {
    out.insert(out.end(), 1 + random() % 600, static_cast<std::uint8_t>(random() % 4));
  }
  out.resize(size);
  return out;
}

// Fixed-size records: a counter, small numbers, a name from a short list.
Bytes Records(std::mt19937& random, std::size_t size) {
  static const char* const kNames[] = {"alpha", "beta", "gamma", "delta"};
  Bytes out;
  for (std::uint32_t n = 0; out.size() < size; ++n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(random() % 16));
    out.push_back(0);
    const char* name = kNames[random() % 4];
    Bytes field(10, 0);
    std::copy(name, name + std::char_traits<char>::length(name), field.begin());
    out.insert(out.end(), field.begin(), field.end());
  }
  out.resize(size);
  return out;
}

Bytes Deflate(const Bytes& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's streams of every level and strategy over each kind of data,
// whole, cut short, with bytes after the end and with a bit flipped.
TEST(RawInflate, InflatesZlibStreamsAsZlibDoesHoweverCut) {
  std::mt19937 random(1950);
  auto inflater = std::make_unique<RawInflate>();
  using Maker = Bytes (*)(std::mt19937&, std::size_t);
  const std::pair<const char*, Maker> kinds[] = {
      {"text", TextLike}, {"noise", Noise}, {"runs", Runs}, {"records", Records}};
  const std::pair<const char*, int> strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                                                    {"filtered", Z_FILTERED},
                                                    {"huffman-only", Z_HUFFMAN_ONLY},
                                                    {"rle", Z_RLE},
                                                    {"fixed", Z_FIXED}};
  for (const auto& [kind, make] : kinds) {
    for (std::size_t size : {0u, 1u, 3000u, 150000u}) {
      const Bytes data = make(random, size);
      for (int level = 0; level <= 9; ++level) {
        for (const auto& [strategy_name, strategy] : strategies) {
          const std::string what = std::string(kind) + " of " + std::to_string(size) +
                                   " bytes, level " + std::to_string(level) + ", " + strategy_name;
          Bytes stream = Deflate(data, level, strategy);
          const bool small = size <= 3000;
          ExpectSameAsZlibInPieces(*inflater, stream, random, what, small || level == 6);
          if (!small) continue;
          Bytes cut(stream.begin(),
                    stream.begin() + static_cast<std::ptrdiff_t>(random() % (stream.size() + 1)));
          ExpectSameAsZlibInPieces(*inflater, cut, random, what + ", cut short");
          Bytes longer = stream;
          for (int i = 0; i < 20; ++i) longer.push_back(static_cast<std::uint8_t>(random()));
          ExpectSameAsZlibInPieces(*inflater, longer, random, what + ", bytes after the end");
          Bytes flipped = stream;
          const std::size_t bit = random() % (8 * flipped.size());
          flipped[bit / 8] = static_cast<std::uint8_t>(flipped[bit / 8] ^ (1u << (bit % 8)));
          ExpectSameAsZlibInPieces(*inflater, flipped, random, what + ", a bit flipped");
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnvault
