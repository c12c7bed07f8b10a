// The records of a container: the value a writer appends (ContainerRecord),
// and the list that holds them (ContainerRecordList), which a reader fills
// from a directory that may hold millions of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvault {

enum class RecordKind : std::uint8_t {
  kFile = 1,
  kFolderBegin = 2,
  kFolderEnd = 3,
};

struct ContainerRecord {
  RecordKind kind = RecordKind::kFile;
  std::u16string name;            // last path component; empty for FolderEnd
  std::uint32_t size = 0;         // File: source length (low 32 bits)
  std::uint32_t packed_size = 0;  // File: sum of its chunk lengths
  std::uint32_t offset = 0;       // File: position of its first chunk header

  friend bool operator==(const ContainerRecord&, const ContainerRecord&) = default;
};

// One record of a ContainerRecordList. `name` points into the list: it stays
// valid while the list lives, records are appended, and it is not cleared.
struct RecordView {
  RecordKind kind = RecordKind::kFile;
  std::u16string_view name;
  std::uint32_t size = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t offset = 0;

  ContainerRecord ToRecord() const {
    return {kind, std::u16string(name), size, packed_size, offset};
  }
};

// The bytes a record takes in a container's directory: 17 + 2N for a File,
// 5 + 2N for a FolderBegin, 1 for a FolderEnd (N: its name's units).
std::uint64_t DirectoryBytesOf(RecordKind kind, std::size_t name_units);

// A record list that takes no more memory than the directory it makes, so
// that a directory of millions of records costs what its bytes cost.
//
// The records lie one after the other in blocks of 16-bit units: a header
// unit (the kind in the top two bits, the name's length below), for a File
// its offset, size and packed size (two units each, low half first), then
// the name. A FolderBegin takes 3 bytes less than in the directory and a
// FolderEnd 1 byte more, and every FolderEnd closes a FolderBegin, so a
// balanced list never outgrows its directory. The blocks double from 8 KiB
// to 512 KiB, so what is allocated but not yet used is at most 512 KiB, and
// at most 8 KiB more than the records take. Where every 16th record lies is
// kept (a quarter byte per record): records[i] walks at most 15 records
// from there, and iterating walks each record once.
//
// Reading is safe from several threads while nothing is appended or set.
class ContainerRecordList {
 public:
  // Where a record lies in the list, for code that keeps many references to
  // records in little room. Stays valid while the list lives and is not
  // cleared.
  using Place = std::uint32_t;

  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = RecordView;
    using difference_type = std::ptrdiff_t;
    using reference = RecordView;
    using pointer = void;

    Iterator() = default;
    RecordView operator*() const { return list_->At(place_); }
    Iterator& operator++() {
      place_ = list_->Next(place_);
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    Place place() const { return place_; }
    std::size_t index() const { return index_; }

   private:
    friend class ContainerRecordList;
    Iterator(const ContainerRecordList* list, std::size_t index, Place place)
        : list_(list), index_(index), place_(place) {}
    const ContainerRecordList* list_ = nullptr;
    std::size_t index_ = 0;
    Place place_ = 0;
  };

  ContainerRecordList() = default;
  ContainerRecordList(std::initializer_list<ContainerRecord> records);
  // A list moved from is empty.
  ContainerRecordList(ContainerRecordList&& other) noexcept { *this = std::move(other); }
  ContainerRecordList& operator=(ContainerRecordList&& other) noexcept;
  ContainerRecordList(const ContainerRecordList&) = delete;
  ContainerRecordList& operator=(const ContainerRecordList&) = delete;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  RecordView operator[](std::size_t index) const { return At(PlaceOf(index)); }
  RecordView back() const { return At(last_); }
  Iterator begin() const { return {this, 0, 0}; }
  Iterator end() const { return {this, count_, 0}; }

  // Appends a record (a FolderEnd's name is not kept). Throws
  // std::bad_alloc when memory runs out, or past 2 GiB of records (4096
  // blocks); the list holds the records it held before.
  void push_back(const ContainerRecord& record) {
    Append(record.kind, record.name, record.size, record.packed_size, record.offset);
  }
  void Append(RecordKind kind, std::u16string_view name, std::uint32_t size = 0,
              std::uint32_t packed_size = 0, std::uint32_t offset = 0);
  // The File record at `index` gets these numbers; other kinds ignore them.
  void SetOffset(std::size_t index, std::uint32_t offset);
  void SetSizes(std::size_t index, std::uint32_t size, std::uint32_t packed_size);
  // Empties the list and gives its memory back.
  void clear();

  RecordView At(Place place) const;
  Place PlaceOf(std::size_t index) const;
  // The place of the record after the one at `place`, which is not the
  // last.
  Place NextPlace(Place place) const { return Next(place); }
  Place last_place() const { return last_; }

  // The bytes these records take in a directory (DirectoryBytesOf).
  std::uint64_t directory_bytes() const { return directory_bytes_; }
  // The memory the list holds, its own object aside.
  std::size_t memory_bytes() const;

  std::vector<ContainerRecord> ToVector() const;

 private:
  // A place is a block's number and the record's first unit in the block.
  // Blocks are at most kMaxBlockUnits long, unless one record needs more;
  // such a block holds that record alone, at unit 0.
  static constexpr unsigned kOffsetBits = 20;
  static constexpr std::size_t kOffsetMask = (std::size_t{1} << kOffsetBits) - 1;
  static constexpr std::size_t kFirstBlockUnits = 4096;
  static constexpr std::size_t kMaxBlockUnits = std::size_t{1} << 18;
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kOffsetBits);
  static constexpr std::size_t kIndexStride = 16;

  struct Block {
    std::unique_ptr<char16_t[]> units;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  const char16_t* UnitsAt(Place place) const {
    return blocks_[place >> kOffsetBits].units.get() + (place & kOffsetMask);
  }
  char16_t* UnitsAt(Place place) {
    return blocks_[place >> kOffsetBits].units.get() + (place & kOffsetMask);
  }
  Place Next(Place place) const;
  // The units of File record `index` that hold its numbers; null for
  // another kind.
  char16_t* NumbersOf(std::size_t index);

  std::vector<Block> blocks_;
  std::size_t next_block_units_ = kFirstBlockUnits;
  std::vector<Place> index_;  // the place of every kIndexStride-th record
  std::size_t count_ = 0;
  Place last_ = 0;
  std::uint64_t directory_bytes_ = 0;
};

}  // namespace tarnvault
