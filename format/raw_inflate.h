// A raw DEFLATE decoder (RFC 1951) that takes its input and gives its
// output in pieces of any size, with the same output, the same end position
// and the same verdict on damaged data as zlib's raw inflate.
//
// While plenty of input and output room remain, symbols are decoded from a
// 64-bit bit buffer filled a word at a time, most of them with one table
// look-up, and matches are copied several bytes at a time. Near the edges of
// either buffer a careful loop takes input one byte at a time and only when
// the next symbol or header field needs it, so that a stream is never read
// past its end and can stop and resume anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvault {

class RawInflate {
 public:
  enum class Status { kNeedInput, kOutputFull, kEnded, kDamaged };

  // Allocation-free: the tables and the 32 KiB history are members. The
  // object is large (about 46 KiB); keep it on the heap.
  RawInflate();
  // Wipes the history, the bits held, the code lengths and the tables.
  ~RawInflate();
  RawInflate(const RawInflate&) = delete;
  RawInflate& operator=(const RawInflate&) = delete;

  // Ready for a new stream. Wipes the part of the history the last stream
  // used; allocates nothing.
  void Reset();

  // Consumes input from *in (moving *in on and lowering *length) and
  // appends output to out[*produced..room), raising *produced. Bytes of
  // `out` before *produced are not read: matches reaching back before this
  // call's output use the decoder's own copy of the earlier output. Bytes
  // between the new *produced and `room` may have been overwritten.
  //   kOutputFull  *produced == room; the stream goes on.
  //   kNeedInput   all input is taken (*length == 0) and the stream goes on.
  //   kEnded       the end-of-block code of the final block is decoded; *in
  //                points just past the byte that holds its last bit (the
  //                unused high bits of that byte are dropped).
  //   kDamaged     the data is not valid deflate; the output up to the fault
  //                may be incomplete. Every further call returns kDamaged.
  // After kEnded, further calls return kEnded and take nothing.
  Status Run(const std::uint8_t** in, std::size_t* length, std::uint8_t* out, std::size_t room,
             std::size_t* produced);

  // How far past the new *produced (and never past `room`) Run may have
  // written: whoever wipes the output wipes this much more.
  static constexpr std::size_t kMaxWritePast = 15;

  // Table sizes. A root table of 2^root entries; a code longer than the root
  // continues in a sub-table sized for the longest code under its root
  // index. In a complete code a sub-table of 2^k entries holds at least k + 1
  // codes, so the sub-tables of n symbols need at most n * 2^kmax / (kmax + 1)
  // entries (kmax = 15 - root, the ratio being largest there).
  static constexpr unsigned kLitLenRootBits = 10;
  static constexpr unsigned kDistRootBits = 8;
  static constexpr std::size_t kLitLenTableSize =
      (std::size_t{1} << kLitLenRootBits) +
      288 * (std::size_t{1} << (15 - kLitLenRootBits)) / (16 - kLitLenRootBits);
  static constexpr std::size_t kDistTableSize =
      (std::size_t{1} << kDistRootBits) +
      32 * (std::size_t{1} << (15 - kDistRootBits)) / (16 - kDistRootBits);

 private:
  enum class State {
    kBlockHeader,
    kStoredHeader,
    kStoredCopy,
    kTableHeader,
    kCodeLengthLengths,
    kCodeLengths,
    kSymbol,
    kLengthExtra,
    kDistance,
    kDistanceExtra,
    kMatch,
    kLiteral,
    kEnded,
    kDamaged,
  };

  struct Call;

  bool NeedBits(Call& call, unsigned count);
  std::uint32_t TakeBits(unsigned count);
  bool PeekSymbol(Call& call, const std::uint32_t* table, unsigned root_bits, std::uint32_t* entry,
                  unsigned* used);
  bool DecodeSymbol(Call& call, const std::uint32_t* table, unsigned root_bits,
                    std::uint32_t* entry);
  void FillWord(Call& call);
  void GiveBack(Call& call, const std::uint8_t* mark);
  bool ReadCodeLengths(Call& call);
  bool ReadCodeLengthsCarefully(Call& call);
  bool StartBlock(unsigned type);
  void EndBlock();
  void RunFast(Call& call);
  void RunSlow(Call& call);
  void CopyMatch(std::uint8_t* out, std::size_t done, unsigned distance, std::size_t count) const;
  void KeepHistory(const std::uint8_t* data, std::size_t size);

  State state_ = State::kBlockHeader;
  bool final_block_ = false;
  std::uint64_t bits_ = 0;  // unused input bits, the next one lowest
  unsigned bit_count_ = 0;
  std::size_t stored_left_ = 0;  // bytes still to copy of a stored block
  unsigned length_ = 0;          // of the match being decoded or copied
  unsigned distance_ = 0;
  unsigned extra_ = 0;  // extra bits the current length or distance has
  std::uint8_t literal_ = 0;
  // The dynamic block header: counts, the lengths read so far.
  unsigned lit_count_ = 0;
  unsigned dist_count_ = 0;
  unsigned length_code_count_ = 0;
  unsigned lengths_read_ = 0;
  std::uint8_t length_code_lengths_[19] = {};
  // Room for 7 more: repeats are stored 8 bytes at a time.
  std::uint8_t lengths_[286 + 30 + 7] = {};
  const std::uint32_t* lit_table_ = nullptr;
  const std::uint32_t* dist_table_ = nullptr;
  std::uint32_t length_code_table_[128] = {};
  std::uint32_t dynamic_lit_table_[kLitLenTableSize] = {};
  std::uint32_t dynamic_dist_table_[kDistTableSize] = {};
  // The last 32 KiB of output of the earlier calls, as a ring.
  std::size_t history_size_ = 0;  // valid bytes, up to kHistorySize
  std::size_t history_next_ = 0;  // where the next byte goes
  static constexpr std::size_t kHistorySize = 32768;
  std::uint8_t history_[kHistorySize] = {};
};

}  // namespace tarnvault
