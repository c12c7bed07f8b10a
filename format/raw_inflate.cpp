#include "format/raw_inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "base/secure_wipe.h"

namespace tarnvault {
namespace {

// A table entry, one 32-bit word:
//   bits 0-3    code bits to drop (in a sub-table: the bits past the root)
//   bits 4-7    extra bits that follow the code (a link: the sub-table's
//               index bits)
//   bits 8-15   kind
//   bits 16-31  value: the literal, the base length or distance, the
//               code-length symbol, or a link's sub-table offset
enum Kind : std::uint32_t {
  kLiteral = 0,  // also every symbol of the code-length code
  kBase = 1,     // a length or a distance
  kEndOfBlock = 2,
  kLink = 3,
  kInvalid = 4,
};

constexpr std::uint32_t Entry(unsigned bits, unsigned extra, Kind kind, unsigned value) {
  return bits | extra << 4 | static_cast<std::uint32_t>(kind) << 8 | value << 16;
}
constexpr unsigned CodeBits(std::uint32_t entry) { return entry & 15; }
constexpr unsigned ExtraBits(std::uint32_t entry) { return (entry >> 4) & 15; }
constexpr Kind KindOf(std::uint32_t entry) { return static_cast<Kind>((entry >> 8) & 0xFF); }
constexpr unsigned ValueOf(std::uint32_t entry) { return entry >> 16; }

constexpr std::uint64_t Mask(unsigned bits) { return (std::uint64_t{1} << bits) - 1; }

// RFC 1951 3.2.5: lengths 257..285 and distances 0..29.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951 3.2.7: the order the code-length code's lengths are sent in.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Code { kLitLen, kDistance, kCodeLength };

// Every symbol's entry without its code length, so that building a table
// takes one look-up and one OR a symbol.
struct SymbolEntries {
  std::uint32_t lit_len[288] = {};
  std::uint32_t distance[32] = {};
  std::uint32_t code_length[19] = {};
};

constexpr SymbolEntries BuildSymbolEntries() {
  SymbolEntries entries;
  for (unsigned s = 0; s < 288; ++s) {
    if (s < 256) {
      entries.lit_len[s] = Entry(0, 0, kLiteral, s);
    } else if (s == 256) {
      entries.lit_len[s] = Entry(0, 0, kEndOfBlock, 0);
    } else if (s < 286) {
      entries.lit_len[s] = Entry(0, kLengthExtra[s - 257], kBase, kLengthBase[s - 257]);
    } else {
      // Symbols 286 and 287 have codes in the fixed code but mean nothing;
      // neither do distances 30 and 31.
      entries.lit_len[s] = Entry(0, 0, kInvalid, 0);
    }
  }
  for (unsigned s = 0; s < 32; ++s) {
    entries.distance[s] =
        s < 30 ? Entry(0, kDistanceExtra[s], kBase, kDistanceBase[s]) : Entry(0, 0, kInvalid, 0);
  }
  for (unsigned s = 0; s < 19; ++s) entries.code_length[s] = Entry(0, 0, kLiteral, s);
  return entries;
}

constexpr SymbolEntries kSymbolEntries = BuildSymbolEntries();

constexpr const std::uint32_t* EntriesOf(Code code) {
  return code == Code::kLitLen     ? kSymbolEntries.lit_len
         : code == Code::kDistance ? kSymbolEntries.distance
                                   : kSymbolEntries.code_length;
}

// Every byte with its bits in reverse order.
struct ReversedBytes {
  std::uint8_t of[256] = {};
};

constexpr ReversedBytes BuildReversedBytes() {
  ReversedBytes reversed;
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) {
      if ((b >> k & 1) != 0) reversed.of[b] |= static_cast<std::uint8_t>(0x80 >> k);
    }
  }
  return reversed;
}

constexpr ReversedBytes kReversedBytes = BuildReversedBytes();

// The low `bits` bits of `code` in reverse order (bits <= 16).
constexpr unsigned Reverse(unsigned code, unsigned bits) {
  const unsigned reversed = static_cast<unsigned>(kReversedBytes.of[code & 0xFF]) << 8 |
                            kReversedBytes.of[(code >> 8) & 0xFF];
  return reversed >> (16 - bits);
}

// Builds the decoding table of the canonical code with the given lengths
// (RFC 1951 3.2.2) into `table` (2^root entries and room for sub-tables).
// Huffman codes are sent from their first bit on, so the table is indexed
// by the code's bits reversed.
//
// Fails as zlib does: for an over-subscribed code, and for an incomplete one
// except for two cases zlib takes. A literal/length or distance code of one
// code of one bit: the other bit value decodes as an invalid symbol. A code
// without any code: for a literal/length or distance code every symbol is
// invalid, and for the code-length code every symbol reads as a length of 0
// in one bit (zlib's behaviour; the block is then refused for lacking an
// end-of-block code once all lengths are read).
constexpr bool BuildTable(Code code, const std::uint8_t* lengths, unsigned count, unsigned root,
                          std::uint32_t* table, std::size_t capacity) {
  // The symbols are taken in four runs of `quarter` (the last one also
  // takes the rest), each counted and later placed with its own counters,
  // so that neighbouring symbols of one length do not wait on one counter.
  const unsigned quarter = count / 4;
  const unsigned run_start[4] = {0, quarter, 2 * quarter, 3 * quarter};
  unsigned rows[4][16] = {};
  for (unsigned i = 0; i < quarter; ++i) {
    for (unsigned r = 0; r < 4; ++r) ++rows[r][lengths[run_start[r] + i]];
  }
  for (unsigned s = 4 * quarter; s < count; ++s) ++rows[3][lengths[s]];
  unsigned per_length[16] = {};
  for (unsigned bits = 0; bits < 16; ++bits) {
    per_length[bits] = rows[0][bits] + rows[1][bits] + rows[2][bits] + rows[3][bits];
  }
  int left = 1;
  unsigned longest = 0;
  for (unsigned bits = 1; bits <= 15; ++bits) {
    left = 2 * left - static_cast<int>(per_length[bits]);
    if (left < 0) return false;
    if (per_length[bits] != 0) longest = bits;
  }
  const std::uint32_t* const entries = EntriesOf(code);
  const std::size_t root_size = std::size_t{1} << root;
  if (left > 0) {
    if (longest > 1 || (code == Code::kCodeLength && longest == 1)) return false;
    const std::uint32_t filler =
        code == Code::kCodeLength ? Entry(1, 0, kLiteral, 0) : Entry(1, 0, kInvalid, 0);
    for (std::size_t i = 0; i < root_size; ++i) table[i] = filler;
    for (unsigned s = 0; s < count; ++s) {
      if (lengths[s] == 1) {
        for (std::size_t i = 0; i < root_size; i += 2) table[i] = entries[s] | 1;
      }
    }
    return true;
  }

  // The symbols in code order: by length, then by symbol. Codes of one
  // length follow each other, and every code comes before the longer ones
  // (RFC 1951 3.2.2). Each run places its symbols of a length after those
  // of the runs before it; symbols without a code go past the end, to
  // places of their run's own that are never read.
  unsigned end[16] = {};  // past the last code of each length
  for (unsigned bits = 1; bits <= 15; ++bits) end[bits] = end[bits - 1] + per_length[bits];
  unsigned next[4][16];
  for (unsigned bits = 1; bits <= 15; ++bits) {
    next[0][bits] = end[bits - 1];
    for (unsigned r = 1; r < 4; ++r) next[r][bits] = next[r - 1][bits] + rows[r - 1][bits];
  }
  constexpr unsigned kMaxSymbols = 288;
  for (unsigned r = 0; r < 4; ++r) next[r][0] = kMaxSymbols + run_start[r];
  std::uint16_t sorted[2 * kMaxSymbols];
  for (unsigned i = 0; i < quarter; ++i) {
    for (unsigned r = 0; r < 4; ++r) {
      const unsigned s = run_start[r] + i;
      sorted[next[r][lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
  }
  for (unsigned s = 4 * quarter; s < count; ++s) {
    sorted[next[3][lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  // The root table is built a length at a time: each length first doubles
  // the part built so far, so that a code is written once and its copies at
  // every value of the bits past it come with the doubling. Nothing is
  // doubled before the shortest code.
  unsigned shortest = 1;
  while (per_length[shortest] == 0) ++shortest;
  if (shortest > root) shortest = root;
  unsigned i = 0;
  unsigned code_bits = 0;
  std::size_t size = std::size_t{1} << (shortest - 1);
  for (unsigned bits = shortest; bits <= root; ++bits) {
    if (bits > shortest) std::copy_n(table, size, table + size);
    size *= 2;
    code_bits <<= 1;
    for (; i < end[bits]; ++i) table[Reverse(code_bits++, bits)] = entries[sorted[i]] | bits;
  }
  // The codes longer than the root, for the sub-tables.
  unsigned codes[kMaxSymbols];
  const unsigned first_long = i;
  for (unsigned bits = root + 1; bits <= 15; ++bits) {
    code_bits <<= 1;
    for (; i < end[bits]; ++i) codes[i] = code_bits++;
  }
  const unsigned total = i;

  std::size_t used = root_size;
  unsigned group = 0;  // the root index of the current sub-table
  std::size_t sub = 0;
  unsigned sub_bits = 0;
  for (i = first_long; i < total; ++i) {
    const unsigned symbol = sorted[i];
    const unsigned bits = lengths[symbol];
    // Codes sharing their first `root` bits follow each other in code order,
    // and the last of them is the longest.
    const unsigned prefix = codes[i] >> (bits - root);
    if (sub == 0 || Reverse(prefix, root) != group) {
      unsigned last = i;
      while (last + 1 < total && codes[last + 1] >> (lengths[sorted[last + 1]] - root) == prefix) {
        ++last;
      }
      sub_bits = lengths[sorted[last]] - root;
      group = Reverse(prefix, root);
      sub = used;
      used += std::size_t{1} << sub_bits;
      if (used > capacity) return false;
      table[group] = Entry(root, sub_bits, kLink, static_cast<unsigned>(sub));
    }
    const unsigned rest = bits - root;
    const unsigned rest_code = codes[i] & static_cast<unsigned>(Mask(rest));
    const std::uint32_t entry = entries[symbol] | rest;
    for (std::size_t j = Reverse(rest_code, rest); j < (std::size_t{1} << sub_bits);
         j += std::size_t{1} << rest) {
      table[sub + j] = entry;
    }
  }
  return true;
}

// The fixed codes (RFC 1951 3.2.6), built by the compiler.
struct FixedTables {
  std::uint32_t lit_len[std::size_t{1} << RawInflate::kLitLenRootBits] = {};
  std::uint32_t distance[std::size_t{1} << RawInflate::kDistRootBits] = {};
};

constexpr FixedTables BuildFixedTables(unsigned lit_len_root, unsigned distance_root) {
  FixedTables tables;
  std::uint8_t lengths[288] = {};
  for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  BuildTable(Code::kLitLen, lengths, 288, lit_len_root, tables.lit_len, sizeof tables.lit_len / 4);
  for (unsigned s = 0; s < 32; ++s) lengths[s] = 5;
  BuildTable(Code::kDistance, lengths, 32, distance_root, tables.distance,
             sizeof tables.distance / 4);
  return tables;
}

// Input the fast loop needs left: two words to read past its position
// (the second refill of a step starts up to 7 bytes on).
constexpr std::size_t kFastInput = 24;
// Output room the fast loop needs: three literals, the longest match and
// what its copy may write past its end.
constexpr std::size_t kFastRoom = 258 + 30;

std::uint64_t LoadWord(const std::uint8_t* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (unsigned i = 0; i < 8; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  }
  return word;
}

// Copies a match of `length` bytes `distance` back whose source lies in the
// same buffer, in pieces of 8 or 16 bytes; writes up to kMaxWritePast bytes
// past the end of the match.
inline void CopyNear(std::uint8_t* out, unsigned distance, unsigned length) {
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      std::memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    // The first 8 bytes one by one; from then on the bytes repeat every
    // `step` bytes, a multiple of the distance of at least 8 that reaches
    // no further back than the match's own source.
    for (unsigned i = 0; i < 8; ++i) out[i] = from[i];
    const unsigned step = (8 + distance - 1) / distance * distance;
    for (out += 8; out < end; out += 8) std::memcpy(out, out - step, 8);
  }
}

}  // namespace

// The fixed codes are no longer than the roots: no sub-tables.
static_assert(RawInflate::kLitLenRootBits >= 9 && RawInflate::kDistRootBits >= 5);
constexpr FixedTables kFixed =
    BuildFixedTables(RawInflate::kLitLenRootBits, RawInflate::kDistRootBits);

// The buffers of one call to Run.
struct RawInflate::Call {
  const std::uint8_t* in;
  const std::uint8_t* in_end;
  std::uint8_t* out_start;  // this call's first output byte
  std::uint8_t* out;
  std::uint8_t* out_end;
};

RawInflate::RawInflate() = default;

RawInflate::~RawInflate() {
  SecureWipe(history_, sizeof history_);
  SecureWipe(&bits_, sizeof bits_);
  SecureWipe(&literal_, sizeof literal_);
  SecureWipe(lengths_, sizeof lengths_);
  SecureWipe(length_code_lengths_, sizeof length_code_lengths_);
  SecureWipe(length_code_table_, sizeof length_code_table_);
  SecureWipe(dynamic_lit_table_, sizeof dynamic_lit_table_);
  SecureWipe(dynamic_dist_table_, sizeof dynamic_dist_table_);
}

void RawInflate::Reset() {
  SecureWipe(history_, history_size_);
  history_size_ = 0;
  history_next_ = 0;
  state_ = State::kBlockHeader;
  final_block_ = false;
  bits_ = 0;
  bit_count_ = 0;
  stored_left_ = 0;
  literal_ = 0;
}

RawInflate::Status RawInflate::Run(const std::uint8_t** in, std::size_t* length, std::uint8_t* out,
                                   std::size_t room, std::size_t* produced) {
  if (state_ == State::kDamaged) return Status::kDamaged;
  if (state_ == State::kEnded) return Status::kEnded;
  Call call{*in, *in + *length, out + *produced, out + *produced, out + room};
  RunSlow(call);
  *length -= static_cast<std::size_t>(call.in - *in);
  *in = call.in;
  const auto made = static_cast<std::size_t>(call.out - call.out_start);
  *produced += made;
  if (state_ == State::kDamaged) return Status::kDamaged;
  if (state_ == State::kEnded) return Status::kEnded;
  KeepHistory(call.out_start, made);
  return *produced == room ? Status::kOutputFull : Status::kNeedInput;
}

// Tops the bit buffer up to at least 56 bits with one 8-byte load (there
// must be 8 bytes of input left). The bits above bit_count_ then hold input
// that is not counted yet, and whole bytes may be held that no field needs;
// GiveBack ends such a stretch.
void RawInflate::FillWord(Call& call) {
  bits_ |= LoadWord(call.in) << bit_count_;
  call.in += (63 - bit_count_) >> 3;
  bit_count_ |= 56;
}

// Hands back the whole bytes held that were taken since `mark` (the newest
// bits held are the last taken), and clears the bits above bit_count_, so
// that the careful code finds the state it keeps.
void RawInflate::GiveBack(Call& call, const std::uint8_t* mark) {
  const unsigned back = std::min(bit_count_ >> 3, static_cast<unsigned>(call.in - mark));
  call.in -= back;
  bit_count_ -= 8 * back;
  bits_ &= Mask(bit_count_);
}

bool RawInflate::NeedBits(Call& call, unsigned count) {
  while (bit_count_ < count) {
    if (call.in == call.in_end) return false;
    bits_ |= std::uint64_t{*call.in++} << bit_count_;
    bit_count_ += 8;
  }
  return true;
}

std::uint32_t RawInflate::TakeBits(unsigned count) {
  const auto value = static_cast<std::uint32_t>(bits_ & Mask(count));
  bits_ >>= count;
  bit_count_ -= count;
  return value;
}

// Finds the next symbol's entry and its length in bits without dropping
// them, taking input bytes only while the bits held do not yet settle which
// symbol it is. The bits above bit_count_ are zero, so a look-up with too
// few bits finds an entry longer than the bits held.
bool RawInflate::PeekSymbol(Call& call, const std::uint32_t* table, unsigned root_bits,
                            std::uint32_t* entry, unsigned* used) {
  for (;;) {
    std::uint32_t found = table[bits_ & Mask(root_bits)];
    unsigned bits = CodeBits(found);
    if (KindOf(found) == kLink) {
      found = table[ValueOf(found) + ((bits_ >> root_bits) & Mask(ExtraBits(found)))];
      bits = root_bits + CodeBits(found);
    }
    if (bits <= bit_count_) {
      *entry = found;
      *used = bits;
      return true;
    }
    if (call.in == call.in_end) return false;
    bits_ |= std::uint64_t{*call.in++} << bit_count_;
    bit_count_ += 8;
  }
}

bool RawInflate::DecodeSymbol(Call& call, const std::uint32_t* table, unsigned root_bits,
                              std::uint32_t* entry) {
  unsigned used = 0;
  if (!PeekSymbol(call, table, root_bits, entry, &used)) return false;
  TakeBits(used);
  return true;
}

bool RawInflate::StartBlock(unsigned type) {
  switch (type) {
    case 0:
      state_ = State::kStoredHeader;
      return true;
    case 1:
      lit_table_ = kFixed.lit_len;
      dist_table_ = kFixed.distance;
      state_ = State::kSymbol;
      return true;
    case 2:
      state_ = State::kTableHeader;
      return true;
    default:
      return false;
  }
}

void RawInflate::EndBlock() { state_ = final_block_ ? State::kEnded : State::kBlockHeader; }

// The literal/length and distance code lengths (RFC 1951 3.2.7), then the
// two tables. False when input runs out (state kept) or the header is
// damaged (state kDamaged).
bool RawInflate::ReadCodeLengths(Call& call) {
  const unsigned total = lit_count_ + dist_count_;
  // While a word of input is left, four lengths a load: each is a code of
  // up to 7 bits and up to 7 bits of repeat count, and a load leaves at
  // least 56 bits. A repeat that does not fit is left to the careful loop
  // below, which finds the same fault.
  const std::uint8_t* const mark = call.in;
  while (lengths_read_ < total && call.in_end - call.in >= 8) {
    FillWord(call);
    for (int n = 0; n < 4 && lengths_read_ < total; ++n) {
      const std::uint32_t entry = length_code_table_[bits_ & Mask(7)];
      const unsigned symbol = ValueOf(entry);
      if (symbol < 16) {
        TakeBits(CodeBits(entry));
        lengths_[lengths_read_++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
      const unsigned repeat =
          static_cast<unsigned>((bits_ >> CodeBits(entry)) & Mask(extra)) + (symbol == 18 ? 11 : 3);
      if ((symbol == 16 && lengths_read_ == 0) || lengths_read_ + repeat > total) {
        GiveBack(call, mark);
        return ReadCodeLengthsCarefully(call);
      }
      TakeBits(CodeBits(entry) + extra);
      const std::uint64_t value = symbol == 16 ? lengths_[lengths_read_ - 1] : 0;
      // Eight at a time: lengths_ has room for the last store's overshoot,
      // and what lies past `total` is never read.
      for (unsigned k = 0; k < repeat; k += 8) {
        const std::uint64_t pattern = value * 0x0101010101010101;
        std::memcpy(lengths_ + lengths_read_ + k, &pattern, 8);
      }
      lengths_read_ += repeat;
    }
  }
  GiveBack(call, mark);
  return ReadCodeLengthsCarefully(call);
}

// Takes input a byte at a time, only as each length needs it.
bool RawInflate::ReadCodeLengthsCarefully(Call& call) {
  const unsigned total = lit_count_ + dist_count_;
  while (lengths_read_ < total) {
    std::uint32_t entry = 0;
    unsigned used = 0;
    if (!PeekSymbol(call, length_code_table_, 7, &entry, &used)) return false;
    const unsigned symbol = ValueOf(entry);
    if (symbol < 16) {
      TakeBits(used);
      lengths_[lengths_read_++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    // A repeat is taken whole, code and count together.
    const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!NeedBits(call, used + extra)) return false;
    TakeBits(used);
    const unsigned repeat = TakeBits(extra) + (symbol == 18 ? 11 : 3);
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (lengths_read_ == 0) {
        state_ = State::kDamaged;
        return false;
      }
      value = lengths_[lengths_read_ - 1];
    }
    if (lengths_read_ + repeat > total) {
      state_ = State::kDamaged;
      return false;
    }
    std::memset(lengths_ + lengths_read_, value, repeat);
    lengths_read_ += repeat;
  }
  if (lengths_[256] == 0 ||
      !BuildTable(Code::kLitLen, lengths_, lit_count_, kLitLenRootBits, dynamic_lit_table_,
                  kLitLenTableSize) ||
      !BuildTable(Code::kDistance, lengths_ + lit_count_, dist_count_, kDistRootBits,
                  dynamic_dist_table_, kDistTableSize)) {
    state_ = State::kDamaged;
    return false;
  }
  lit_table_ = dynamic_lit_table_;
  dist_table_ = dynamic_dist_table_;
  return true;
}

// Copies `count` bytes of a match `distance` back to `out`, after `done`
// bytes of this call's output; what lies further back comes from the
// history.
void RawInflate::CopyMatch(std::uint8_t* out, std::size_t done, unsigned distance,
                           std::size_t count) const {
  if (distance > done) {
    const std::size_t back = distance - done;
    std::size_t from = (history_next_ + kHistorySize - back) % kHistorySize;
    std::size_t n = std::min(count, back);
    count -= n;
    while (n > 0) {
      const std::size_t piece = std::min(n, kHistorySize - from);
      std::memcpy(out, history_ + from, piece);
      out += piece;
      n -= piece;
      from = 0;
    }
  }
  const std::uint8_t* source = out - distance;
  for (std::size_t i = 0; i < count; ++i) out[i] = source[i];
}

void RawInflate::KeepHistory(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  if (size >= kHistorySize) {
    std::memcpy(history_, data + size - kHistorySize, kHistorySize);
    history_next_ = 0;
    history_size_ = kHistorySize;
    return;
  }
  const std::size_t first = std::min(size, kHistorySize - history_next_);
  std::memcpy(history_ + history_next_, data, first);
  std::memcpy(history_, data + first, size - first);
  history_next_ = (history_next_ + size) % kHistorySize;
  history_size_ = std::min(kHistorySize, history_size_ + size);
}

// The state machine, one field at a time, taking input only as each field
// needs it. Returns when input or room runs out, or the stream ends or is
// damaged. Hands over to the fast loop wherever it can run.
void RawInflate::RunSlow(Call& call) {
  for (;;) {
    switch (state_) {
      case State::kBlockHeader:
        if (!NeedBits(call, 3)) return;
        final_block_ = TakeBits(1) != 0;
        if (!StartBlock(TakeBits(2))) {
          state_ = State::kDamaged;
          return;
        }
        break;
      case State::kStoredHeader: {
        TakeBits(bit_count_ & 7);
        if (!NeedBits(call, 32)) return;
        const std::uint32_t size = TakeBits(16);
        if (size != (~TakeBits(16) & 0xFFFF)) {
          state_ = State::kDamaged;
          return;
        }
        stored_left_ = size;
        state_ = State::kStoredCopy;
        break;
      }
      case State::kStoredCopy: {
        if (stored_left_ == 0) {
          EndBlock();
          break;
        }
        while (bit_count_ >= 8 && stored_left_ > 0 && call.out < call.out_end) {
          *call.out++ = static_cast<std::uint8_t>(TakeBits(8));
          --stored_left_;
        }
        const std::size_t n =
            std::min({stored_left_, static_cast<std::size_t>(call.in_end - call.in),
                      static_cast<std::size_t>(call.out_end - call.out)});
        if (n == 0 && stored_left_ > 0) return;
        std::memcpy(call.out, call.in, n);
        call.out += n;
        call.in += n;
        stored_left_ -= n;
        break;
      }
      case State::kTableHeader:
        if (!NeedBits(call, 14)) return;
        lit_count_ = TakeBits(5) + 257;
        dist_count_ = TakeBits(5) + 1;
        length_code_count_ = TakeBits(4) + 4;
        if (lit_count_ > 286 || dist_count_ > 30) {
          state_ = State::kDamaged;
          return;
        }
        std::memset(length_code_lengths_, 0, sizeof length_code_lengths_);
        lengths_read_ = 0;
        state_ = State::kCodeLengthLengths;
        break;
      case State::kCodeLengthLengths:
        if (lengths_read_ < length_code_count_ && call.in_end - call.in >= 8) {
          // At least 56 bits a load: the 57 bits of 19 lengths take two.
          const std::uint8_t* const mark = call.in;
          while (lengths_read_ < length_code_count_ && call.in_end - call.in >= 8) {
            FillWord(call);
            for (int n = 0; n < 18 && lengths_read_ < length_code_count_; ++n) {
              length_code_lengths_[kCodeLengthOrder[lengths_read_++]] =
                  static_cast<std::uint8_t>(TakeBits(3));
            }
          }
          GiveBack(call, mark);
        }
        while (lengths_read_ < length_code_count_) {
          if (!NeedBits(call, 3)) return;
          length_code_lengths_[kCodeLengthOrder[lengths_read_++]] =
              static_cast<std::uint8_t>(TakeBits(3));
        }
        if (!BuildTable(Code::kCodeLength, length_code_lengths_, 19, 7, length_code_table_,
                        std::size(length_code_table_))) {
          state_ = State::kDamaged;
          return;
        }
        lengths_read_ = 0;
        state_ = State::kCodeLengths;
        break;
      case State::kCodeLengths:
        if (!ReadCodeLengths(call)) return;
        state_ = State::kSymbol;
        break;
      case State::kSymbol: {
        if (bit_count_ < 8 && static_cast<std::size_t>(call.in_end - call.in) >= kFastInput &&
            static_cast<std::size_t>(call.out_end - call.out) >= kFastRoom) {
          RunFast(call);
          break;
        }
        std::uint32_t entry = 0;
        if (!DecodeSymbol(call, lit_table_, kLitLenRootBits, &entry)) return;
        switch (KindOf(entry)) {
          case kLiteral:
            literal_ = static_cast<std::uint8_t>(ValueOf(entry));
            state_ = State::kLiteral;
            break;
          case kBase:
            length_ = ValueOf(entry);
            extra_ = ExtraBits(entry);
            state_ = State::kLengthExtra;
            break;
          case kEndOfBlock:
            EndBlock();
            break;
          default:
            state_ = State::kDamaged;
            return;
        }
        break;
      }
      case State::kLiteral:
        if (call.out == call.out_end) return;
        *call.out++ = literal_;
        state_ = State::kSymbol;
        break;
      case State::kLengthExtra:
        if (!NeedBits(call, extra_)) return;
        length_ += TakeBits(extra_);
        state_ = State::kDistance;
        break;
      case State::kDistance: {
        std::uint32_t entry = 0;
        if (!DecodeSymbol(call, dist_table_, kDistRootBits, &entry)) return;
        if (KindOf(entry) != kBase) {
          state_ = State::kDamaged;
          return;
        }
        distance_ = ValueOf(entry);
        extra_ = ExtraBits(entry);
        state_ = State::kDistanceExtra;
        break;
      }
      case State::kDistanceExtra:
        if (!NeedBits(call, extra_)) return;
        distance_ += TakeBits(extra_);
        if (distance_ > history_size_ + static_cast<std::size_t>(call.out - call.out_start)) {
          state_ = State::kDamaged;
          return;
        }
        state_ = State::kMatch;
        break;
      case State::kMatch: {
        const std::size_t n =
            std::min<std::size_t>(length_, static_cast<std::size_t>(call.out_end - call.out));
        if (n == 0) return;
        CopyMatch(call.out, static_cast<std::size_t>(call.out - call.out_start), distance_, n);
        call.out += n;
        length_ -= static_cast<unsigned>(n);
        if (length_ == 0) state_ = State::kSymbol;
        break;
      }
      case State::kEnded:
      case State::kDamaged:
        return;
    }
  }
}

// Whole symbols while at least kFastInput bytes of input and kFastRoom
// bytes of room are left. Entered with fewer than 8 bits held, so that the
// whole bytes left in the bit buffer at the end were all read in this call
// and can be handed back.
void RawInflate::RunFast(Call& call) {
  const std::uint8_t* in = call.in;
  const std::uint8_t* const in_limit = call.in_end - 16;
  std::uint8_t* out = call.out;
  std::uint8_t* const out_limit = call.out_end - kFastRoom;
  std::uint64_t bits = bits_;
  unsigned count = bit_count_;
  const std::uint32_t* const lit_table = lit_table_;
  const std::uint32_t* const dist_table = dist_table_;
  constexpr std::uint64_t kLitMask = Mask(kLitLenRootBits);
  constexpr std::uint64_t kDistMask = Mask(kDistRootBits);

  while (in < in_limit && out <= out_limit) {
    // At least 56 bits after this: enough for a length code, its extra
    // bits, a distance code and its extra bits (15 + 5 + 15 + 13).
    bits |= LoadWord(in) << count;
    in += (63 - count) >> 3;
    count |= 56;

    // Up to three literals of codes no longer than the root (15 bits each
    // at most); the symbol after them is looked up already, and the bits
    // are filled up again for it.
    std::uint32_t entry = lit_table[bits & kLitMask];
    if (KindOf(entry) == kLiteral) {
      bits >>= CodeBits(entry);
      count -= CodeBits(entry);
      *out++ = static_cast<std::uint8_t>(ValueOf(entry));
      entry = lit_table[bits & kLitMask];
      if (KindOf(entry) == kLiteral) {
        bits >>= CodeBits(entry);
        count -= CodeBits(entry);
        *out++ = static_cast<std::uint8_t>(ValueOf(entry));
        entry = lit_table[bits & kLitMask];
        if (KindOf(entry) == kLiteral) {
          bits >>= CodeBits(entry);
          count -= CodeBits(entry);
          *out++ = static_cast<std::uint8_t>(ValueOf(entry));
          continue;
        }
      }
      bits |= LoadWord(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    }
    if (KindOf(entry) == kLink) {
      bits >>= kLitLenRootBits;
      count -= kLitLenRootBits;
      entry = lit_table[ValueOf(entry) + (bits & Mask(ExtraBits(entry)))];
    }
    bits >>= CodeBits(entry);
    count -= CodeBits(entry);
    if (KindOf(entry) == kLiteral) {
      *out++ = static_cast<std::uint8_t>(ValueOf(entry));
      continue;
    }
    if (KindOf(entry) != kBase) {
      if (KindOf(entry) == kEndOfBlock) {
        EndBlock();
      } else {
        state_ = State::kDamaged;
      }
      break;
    }
    unsigned length = ValueOf(entry) + static_cast<unsigned>(bits & Mask(ExtraBits(entry)));
    bits >>= ExtraBits(entry);
    count -= ExtraBits(entry);

    entry = dist_table[bits & kDistMask];
    if (KindOf(entry) == kLink) {
      bits >>= kDistRootBits;
      count -= kDistRootBits;
      entry = dist_table[ValueOf(entry) + (bits & Mask(ExtraBits(entry)))];
    }
    bits >>= CodeBits(entry);
    count -= CodeBits(entry);
    if (KindOf(entry) != kBase) {
      state_ = State::kDamaged;
      break;
    }
    const unsigned distance = ValueOf(entry) + static_cast<unsigned>(bits & Mask(ExtraBits(entry)));
    bits >>= ExtraBits(entry);
    count -= ExtraBits(entry);

    const auto done = static_cast<std::size_t>(out - call.out_start);
    if (distance <= done) {
      CopyNear(out, distance, length);
    } else if (distance <= done + history_size_) {
      CopyMatch(out, done, distance, length);
    } else {
      state_ = State::kDamaged;
      break;
    }
    out += length;
  }

  in -= count >> 3;
  count &= 7;
  bits_ = bits & Mask(count);
  bit_count_ = count;
  call.in = in;
  call.out = out;
}

}  // namespace tarnvault
