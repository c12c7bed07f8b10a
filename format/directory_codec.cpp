/*
 * Turns a container's record list into a directory meant to be read from its end, and reads such a
 * directory back. EncodeDirectory writes the records last-first, each as its fields, then its
 * name, then the name length, then the kind byte, so a reader going backward from the trailer
 * reaches record 0 first and meets its kind byte before the rest. AppendTrailerHead then adds the
 * count, the version text and the magic text. On reading, ParseTrailerHead yields the count, and
 * DecodeDirectory either builds a new list checked by RecordListChecker or compares each record
 * with an expected list without keeping anything.
 */
#include "format/directory_codec.h"

#include <algorithm>
#include <array>

#include "format/record_names.h"

namespace tarnvault {
namespace {

void AppendU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreU32(b, v);
  out->insert(out->end(), b, b + 4);
}

// Each UTF-16 unit is written low byte then high byte; TextEquals and the decoder rebuild units
// with LoadU16.
void AppendText(std::vector<std::uint8_t>* out, std::u16string_view text) {
  for (char16_t c : text) {
    out->push_back(static_cast<std::uint8_t>(c));
    out->push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

// The kinds a directory record may carry besides the placeholder 0.
bool IsDirectoryKind(std::uint8_t kind) { return kind >= 1 && kind <= 3; }

}  // namespace

// Reads text.size() units from bytes, so the caller must have at least 2 * text.size() bytes
// there; empty text matches anything.
bool TextEquals(const std::uint8_t* bytes, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LoadU16(bytes + 2 * i) != text[i]) return false;
  }
  return true;
}

bool EncodeDirectory(const ContainerRecordList& records, const DirectorySink& sink) {
  std::vector<std::uint8_t> piece;
  piece.reserve(kDirectoryPieceBytes);
  // A folder end is written as the kind byte alone, and only a file carries the 12 bytes of
  // offset, size and packed size.
  const auto append = [&piece](const RecordView& record) {
    if (record.kind == RecordKind::kFile) {
      AppendU32(&piece, record.offset);
      AppendU32(&piece, record.size);
      AppendU32(&piece, record.packed_size);
    }
    if (record.kind != RecordKind::kFolderEnd) {
      AppendText(&piece, record.name);
      AppendU32(&piece, static_cast<std::uint32_t>(record.name.size()));
    }
    piece.push_back(static_cast<std::uint8_t>(record.kind));
  };
  // The list is walked forward only, so the directory is made a few
  // records at a time from its end: each group starts where the list keeps
  // a place, and is written last record first.
  constexpr std::size_t kGroup = 16;
  std::array<RecordView, kGroup> group;
  for (std::size_t end = records.size(); end > 0;) {
    // Rounds the group start down to a multiple of 16: with 40 records the groups are 32..39, then
    // 16..31, then 0..15.
    const std::size_t begin = (end - 1) / kGroup * kGroup;
    ContainerRecordList::Place place = records.PlaceOf(begin);
    for (std::size_t i = 0; i < end - begin; ++i) {
      if (i > 0) place = records.NextPlace(place);
      group[i] = records.At(place);
    }
    // Appends the group's records in reverse, so across all groups the piece stream runs from the
    // last record to record 0.
    for (std::size_t i = end - begin; i-- > 0;) append(group[i]);
    end = begin;
    // A piece is flushed once it reaches kDirectoryPieceBytes or record 0 has been appended, so
    // the final piece may be short; an empty list never calls the sink and returns true.
    if (piece.size() >= kDirectoryPieceBytes || end == 0) {
      // A refusing sink stops the encoding at once; pieces already handed over stay delivered.
      if (!sink(piece)) return false;
      piece.clear();
    }
  }
  return true;
}

void AppendTrailerHead(std::uint32_t count, std::vector<std::uint8_t>* out) {
  AppendU32(out, count);
  AppendText(out, kVersion);
  AppendText(out, kMagic);
}

void AppendDirectory(const ContainerRecordList& records, std::vector<std::uint8_t>* out,
                     std::size_t reserve_after) {
  // The space is reserved once for the directory, the trailer head and the caller's extra bytes;
  // the sink never refuses, so EncodeDirectory's result is not checked.
  out->reserve(out->size() + static_cast<std::size_t>(records.directory_bytes()) +
               kTrailerHeadBytes + reserve_after);
  EncodeDirectory(records, [out](std::span<const std::uint8_t> piece) {
    out->insert(out->end(), piece.begin(), piece.end());
    return true;
  });
  AppendTrailerHead(static_cast<std::uint32_t>(records.size()), out);
}

ArchiveResult ParseTrailerHead(const std::uint8_t* head, std::uint32_t* count) {
  // Both texts sit at fixed offsets after the 4-byte count, and the magic is checked before the
  // version.
  if (!TextEquals(head + 4 + kVersionBytes, kMagic)) return ArchiveResult::kNotContainer;
  if (!TextEquals(head + 4, kVersion)) return ArchiveResult::kNotContainer;
  *count = LoadU32(head);
  // A well-formed head with a zero count is reported as kNoRecords rather than success.
  return *count == 0 ? ArchiveResult::kNoRecords : ArchiveResult::kSuccess;
}

ArchiveResult DecodeDirectory(std::uint32_t count, const ReadBack& read_back,
                              std::uint64_t max_bytes, ContainerRecordList* out) {
  return DecodeDirectory(count, read_back, max_bytes, out, nullptr);
}

ArchiveResult MatchDirectory(std::uint32_t count, const ReadBack& read_back,
                             std::uint64_t max_bytes, const ContainerRecordList& expected) {
  return DecodeDirectory(count, read_back, max_bytes, nullptr, &expected);
}

ArchiveResult DecodeDirectory(std::uint32_t count, const ReadBack& read_back,
                              std::uint64_t max_bytes, ContainerRecordList* out,
                              const ContainerRecordList* expected) {
  ContainerRecordList records;
  RecordListChecker checker(records);
  // Matching: each record is compared with the next expected one and
  // nothing is kept; the expected list was checked when it was written.
  ContainerRecordList::Iterator next;
  if (expected != nullptr) next = expected->begin();
  std::uint64_t consumed = 0;
  bool over_limit = false;
  // Every read passes the limit first: what the list holds grows with the
  // bytes read, never with what the count claims.
  const auto read = [&](void* bytes, std::size_t size) {
    consumed += size;
    if (consumed > max_bytes) {
      over_limit = true;
      return ReadBackStatus::kOutOfRange;
    }
    return read_back(bytes, size);
  };
  std::array<std::uint8_t, 2 * kMaxNameUnits> name_bytes{};
  std::array<char16_t, kMaxNameUnits> name{};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 12> fields{};
    std::uint32_t units = 0;
    auto status = read(&kind, 1);
    // A placeholder uses up one of the count entries but adds no record and does not move the
    // expected iterator.
    if (status == ReadBackStatus::kOk && kind == 0) continue;  // a placeholder
    if (status == ReadBackStatus::kOk && !IsDirectoryKind(kind)) {
      return ArchiveResult::kInvalidDirectory;
    }
    if (status == ReadBackStatus::kOk && static_cast<RecordKind>(kind) != RecordKind::kFolderEnd) {
      status = read(fields.data(), 4);
      units = LoadU32(fields.data());
      // The length is bounded before the name is read, which keeps the name read inside name_bytes
      // and name.
      if (status == ReadBackStatus::kOk && (units == 0 || units > kMaxNameUnits)) {
        return ArchiveResult::kInvalidDirectory;
      }
      if (status == ReadBackStatus::kOk) {
        status = read(name_bytes.data(), 2 * std::size_t{units});
        for (std::size_t k = 0; k < units; ++k) {
          name[k] = static_cast<char16_t>(LoadU16(&name_bytes[2 * k]));
        }
      }
      if (status == ReadBackStatus::kOk && static_cast<RecordKind>(kind) == RecordKind::kFile) {
        status = read(fields.data(), 12);
      }
    }
    // The limit is checked first, so it wins over the kOutOfRange status it produces itself.
    if (over_limit) return ArchiveResult::kDirectoryTooLarge;
    if (status == ReadBackStatus::kError) return ArchiveResult::kDirectoryReadError;
    // Running into the start of the file means the count or a length lies.
    if (status == ReadBackStatus::kOutOfRange) return ArchiveResult::kInvalidDirectory;
    if (expected != nullptr) {
      // The directory holds more real records than the expected list.
      if (next == expected->end()) return ArchiveResult::kInvalidDirectory;
      const RecordView want = *next++;
      const bool file = want.kind == RecordKind::kFile;
      if (static_cast<RecordKind>(kind) != want.kind ||
          std::u16string_view(name.data(), units) != want.name ||
          (file &&
           (LoadU32(fields.data()) != want.offset || LoadU32(fields.data() + 4) != want.size ||
            LoadU32(fields.data() + 8) != want.packed_size))) {
        return ArchiveResult::kInvalidDirectory;
      }
      continue;
    }
    // The fields were written as offset, size, packed size, so they sit at offsets 0, 4 and 8, and
    // Append takes size, packed size, then offset.
    records.Append(static_cast<RecordKind>(kind), std::u16string_view(name.data(), units),
                   LoadU32(fields.data() + 4), LoadU32(fields.data() + 8), LoadU32(fields.data()));
    // Unsafe names, two names Windows treats as one, nesting deeper than
    // the writer goes: refused before anything is written.
    if (checker.Add(records.last_place()) != RecordListFault::kNone) {
      return ArchiveResult::kInvalidDirectory;
    }
  }
  if (expected != nullptr) {
    // Matching succeeds only if every expected record was met and the expected list is not empty.
    return next == expected->end() && expected->size() > 0 ? ArchiveResult::kSuccess
                                                           : ArchiveResult::kInvalidDirectory;
  }
  if (checker.Finish() != RecordListFault::kNone) return ArchiveResult::kInvalidDirectory;
  // A count made up only of placeholders gives kNoRecords; out is assigned only on success.
  if (records.empty()) return ArchiveResult::kNoRecords;
  *out = std::move(records);
  return ArchiveResult::kSuccess;
}

}  // namespace tarnvault
