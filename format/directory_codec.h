// The byte layout of a container's directory and trailer, without any file
// access: the writer encodes a record list into the bytes that follow the
// data area; the reader checks the trailer and decodes the records as it
// walks back from the trailer.
//
// The directory holds the records from the last list entry to the first, so
// a reader walking backwards from the trailer meets them in list order:
//
//   File (1)         offset u32, size u32, packed size u32, name, N u32, kind u8
//   FolderBegin (2)  name, N u32, kind u8
//   FolderEnd (3)    kind u8
//
// N is the name's length in UTF-16 units. Kind 0 is a placeholder that
// still counts as one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "format/container.h"

namespace tarnvault {

// The trailer's texts are UTF-16LE like every other text of the format.
inline constexpr std::u16string_view kMagic = u"!QORN_SFX!";  // 20 bytes
inline constexpr std::u16string_view kVersion = u"1.10";      // 8 bytes
inline constexpr std::size_t kMagicBytes = 20;
inline constexpr std::size_t kVersionBytes = 8;
inline constexpr std::size_t kCheckBytes = 256;
// Record count, version and magic: the part of the trailer a reader checks.
inline constexpr std::size_t kTrailerHeadBytes = 4 + kVersionBytes + kMagicBytes;

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// True when the UTF-16LE bytes at `bytes` spell `text`.
bool TextEquals(const std::uint8_t* bytes, std::u16string_view text);

// Takes the directory piece by piece; false stops the encoding.
using DirectorySink = std::function<bool(std::span<const std::uint8_t> piece)>;
// The size EncodeDirectory's pieces reach before they are handed over (one
// is larger by at most 16 records).
inline constexpr std::size_t kDirectoryPieceBytes = 64 * 1024;

// Hands the directory of `records` (last entry first) to `sink` in pieces,
// in file order, so that a writer never holds a copy of the whole
// directory besides the list. False when `sink` stopped it.
bool EncodeDirectory(const ContainerRecordList& records, const DirectorySink& sink);

// Appends the record count, the version and the magic: the trailer head.
void AppendTrailerHead(std::uint32_t count, std::vector<std::uint8_t>* out);

// Appends the directory of `records` (last entry first), then the trailer
// head: everything of the tail but the check bytes, with room reserved for
// `reserve_after` more bytes.
void AppendDirectory(const ContainerRecordList& records, std::vector<std::uint8_t>* out,
                     std::size_t reserve_after = 0);

// Checks the trailer head (count, version, magic, kTrailerHeadBytes long).
// kSuccess with *count set, kNotContainer or kNoRecords.
ArchiveResult ParseTrailerHead(const std::uint8_t* head, std::uint32_t* count);

// Decodes `count` directory records through `read_back`, checking every
// record (names, nesting, kinds, lengths) before any is returned: kSuccess
// with *records filled, kDirectoryReadError on a read error,
// kInvalidDirectory for anything that breaks the format's rules, kNoRecords
// when only placeholders were found, kDirectoryTooLarge when the records
// take more than `max_bytes` of the directory. Nothing is allocated ahead
// on the strength of `count`: memory grows with the bytes read, and stays
// within twice them (ContainerRecordList, RecordListChecker). Throws
// std::bad_alloc when memory runs out before that.
ArchiveResult DecodeDirectory(std::uint32_t count, const ReadBack& read_back,
                              std::uint64_t max_bytes, ContainerRecordList* records);

// Reads `count` directory records through `read_back` as DecodeDirectory
// does, comparing each with the next of `expected` and keeping none: a
// container read back against the list it was written from holds no second
// list. kSuccess when the directory holds exactly `expected`, else as
// DecodeDirectory (kInvalidDirectory for any difference).
ArchiveResult MatchDirectory(std::uint32_t count, const ReadBack& read_back,
                             std::uint64_t max_bytes, const ContainerRecordList& expected);

// Both of the above: `out` or `expected`, the other null.
ArchiveResult DecodeDirectory(std::uint32_t count, const ReadBack& read_back,
                              std::uint64_t max_bytes, ContainerRecordList* out,
                              const ContainerRecordList* expected);

}  // namespace tarnvault
