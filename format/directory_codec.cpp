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

void AppendText(std::vector<std::uint8_t>* out, std::u16string_view text) {
  for (char16_t c : text) {
    out->push_back(static_cast<std::uint8_t>(c));
    out->push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

// The kinds a directory record may carry besides the placeholder 0.
bool IsDirectoryKind(std::uint8_t kind) { return kind >= 1 && kind <= 3; }

}  // namespace

bool TextEquals(const std::uint8_t* bytes, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LoadU16(bytes + 2 * i) != text[i]) return false;
  }
  return true;
}

void AppendDirectory(const std::vector<ContainerRecord>& records, std::vector<std::uint8_t>* out) {
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->kind == RecordKind::kFile) {
      AppendU32(out, it->offset);
      AppendU32(out, it->size);
      AppendU32(out, it->packed_size);
    }
    if (it->kind != RecordKind::kFolderEnd) {
      AppendText(out, it->name);
      AppendU32(out, static_cast<std::uint32_t>(it->name.size()));
    }
    out->push_back(static_cast<std::uint8_t>(it->kind));
  }
  AppendU32(out, static_cast<std::uint32_t>(records.size()));
  AppendText(out, kVersion);
  AppendText(out, kMagic);
}

ArchiveResult ParseTrailerHead(const std::uint8_t* head, std::uint32_t* count) {
  if (!TextEquals(head + 4 + kVersionBytes, kMagic)) return ArchiveResult::kNotContainer;
  if (!TextEquals(head + 4, kVersion)) return ArchiveResult::kNotContainer;
  *count = LoadU32(head);
  return *count == 0 ? ArchiveResult::kNoRecords : ArchiveResult::kSuccess;
}

ArchiveResult DecodeDirectory(std::uint32_t count, const ReadBack& read_back,
                              std::vector<ContainerRecord>* out) {
  std::vector<ContainerRecord> records;
  records.reserve(std::min<std::uint32_t>(count, 65536));
  RecordListChecker checker;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 12> fields{};
    auto status = read_back(&kind, 1);
    if (status == ReadBackStatus::kOk && kind == 0) continue;  // a placeholder
    if (status == ReadBackStatus::kOk && !IsDirectoryKind(kind)) {
      return ArchiveResult::kInvalidDirectory;
    }
    ContainerRecord rec;
    rec.kind = static_cast<RecordKind>(kind);
    if (status == ReadBackStatus::kOk && rec.kind != RecordKind::kFolderEnd) {
      status = read_back(fields.data(), 4);
      const std::uint32_t units = LoadU32(fields.data());
      if (status == ReadBackStatus::kOk && (units == 0 || units > kMaxNameUnits)) {
        return ArchiveResult::kInvalidDirectory;
      }
      std::vector<std::uint8_t> name(static_cast<std::size_t>(units) * 2);
      if (status == ReadBackStatus::kOk) status = read_back(name.data(), name.size());
      rec.name.resize(units);
      for (std::size_t k = 0; k < units; ++k)
        rec.name[k] = static_cast<char16_t>(LoadU16(&name[2 * k]));
      if (status == ReadBackStatus::kOk && rec.kind == RecordKind::kFile) {
        status = read_back(fields.data(), 12);
        rec.packed_size = LoadU32(fields.data() + 8);
        rec.size = LoadU32(fields.data() + 4);
        rec.offset = LoadU32(fields.data());
      }
    }
    if (status == ReadBackStatus::kError) return ArchiveResult::kDirectoryReadError;
    // Running into the start of the file means the count or a length lies.
    if (status == ReadBackStatus::kOutOfRange) return ArchiveResult::kInvalidDirectory;
    // Unsafe names, two names Windows treats as one, nesting deeper than
    // the writer goes: refused before anything is written.
    if (checker.Add(rec) != RecordListFault::kNone) return ArchiveResult::kInvalidDirectory;
    records.push_back(std::move(rec));
  }
  if (checker.Finish() != RecordListFault::kNone) return ArchiveResult::kInvalidDirectory;
  if (records.empty()) return ArchiveResult::kNoRecords;
  *out = std::move(records);
  return ArchiveResult::kSuccess;
}

}  // namespace tarnvault
