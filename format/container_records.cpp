/*
 * Packs records end to end into blocks of 16-bit units. Each record is a header unit, then two
 * more units holding the name's length if the name is long, then for a File its offset, size and
 * packed size, then the name. Append writes each record at the end of the last block and addresses
 * it by a Place: the block number shifted by kOffsetBits, joined with the record's first unit.
 * Every kIndexStride-th place is kept in index_, so PlaceOf starts there and steps forward with
 * Next, which measures each record through RecordUnits. SetOffset and SetSizes rewrite a File's
 * numbers in place once they are known.
 */
#include "format/container_records.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tarnvault {
namespace {

// The header unit: the kind in the top two bits, the name's length below.
// A name of kLongName units or more (only ever appended by a writer's
// caller; no directory holds one) has its length in the two units after.
constexpr unsigned kKindShift = 14;
// Both the mask of the header's low 14 bits and the marker that the real length follows: 16383.
constexpr std::size_t kLongName = (std::size_t{1} << kKindShift) - 1;
constexpr std::size_t kNumberUnits = 6;  // offset, size, packed size

struct Header {
  RecordKind kind;
  std::size_t name_units;
  std::size_t numbers_at;  // units from the header to the numbers or the name
};

Header ReadHeader(const char16_t* units) {
  const unsigned head = units[0];
  // Example: header 0x4005 gives kind 1 (File) and 5 name units, so the numbers start at unit 1
  // and the whole record is 1 + 6 + 5 = 12 units.
  Header header{static_cast<RecordKind>(head >> kKindShift), head & kLongName, 1};
  if (header.name_units == kLongName) {
    header.name_units =
        static_cast<std::size_t>(units[1]) | (static_cast<std::size_t>(units[2]) << 16);
    header.numbers_at = 3;
  }
  return header;
}

std::size_t NumberUnits(RecordKind kind) { return kind == RecordKind::kFile ? kNumberUnits : 0; }

std::size_t RecordUnits(const char16_t* units) {
  const Header header = ReadHeader(units);
  return header.numbers_at + NumberUnits(header.kind) + header.name_units;
}

std::uint32_t LoadNumber(const char16_t* units) {
  return static_cast<std::uint32_t>(units[0]) | (static_cast<std::uint32_t>(units[1]) << 16);
}

void StoreNumber(char16_t* units, std::uint32_t value) {
  units[0] = static_cast<char16_t>(value & 0xFFFF);
  units[1] = static_cast<char16_t>(value >> 16);
}

}  // namespace

std::uint64_t DirectoryBytesOf(RecordKind kind, std::size_t name_units) {
  switch (kind) {
    case RecordKind::kFile:
      return 17 + 2 * static_cast<std::uint64_t>(name_units);
    case RecordKind::kFolderBegin:
      return 5 + 2 * static_cast<std::uint64_t>(name_units);
    case RecordKind::kFolderEnd:
      break;
  }
  return 1;
}

ContainerRecordList::ContainerRecordList(std::initializer_list<ContainerRecord> records) {
  for (const ContainerRecord& record : records) push_back(record);
}

// The source is left as a default-built list, with block growth back at its first size, so it can
// be appended to again.
ContainerRecordList& ContainerRecordList::operator=(ContainerRecordList&& other) noexcept {
  if (this != &other) {
    blocks_ = std::exchange(other.blocks_, {});
    index_ = std::exchange(other.index_, {});
    next_block_units_ = std::exchange(other.next_block_units_, kFirstBlockUnits);
    count_ = std::exchange(other.count_, 0);
    last_ = std::exchange(other.last_, 0);
    directory_bytes_ = std::exchange(other.directory_bytes_, 0);
  }
  return *this;
}

void ContainerRecordList::Append(RecordKind kind, std::u16string_view name, std::uint32_t size,
                                 std::uint32_t packed_size, std::uint32_t offset) {
  // A FolderEnd is thus always a single header unit.
  if (kind == RecordKind::kFolderEnd) name = {};
  // A name of exactly kLongName units also takes the long form, because that value in the header
  // means "length follows".
  const bool long_name = name.size() >= kLongName;
  const std::size_t units = 1 + (long_name ? 2 : 0) + NumberUnits(kind) + name.size();

  // Whatever may throw comes first, so that a failure leaves the list as it
  // was (at most with an empty block at its end, which the next record
  // takes).
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < units) {
    // A Place has 32 - kOffsetBits = 12 bits for the block number, so 4096 blocks is the limit.
    if (blocks_.size() == kMaxBlocks) throw std::bad_alloc();
    // A record larger than the planned block gets a block of its own size. Planned sizes go 4096,
    // 8192 and so on, up to 262144 units.
    const std::size_t capacity = std::max(next_block_units_, units);
    Block block;
    block.units.reset(new char16_t[capacity]);
    block.capacity = capacity;
    blocks_.push_back(std::move(block));
    next_block_units_ = std::min(2 * next_block_units_, kMaxBlockUnits);
  }
  if (count_ % kIndexStride == 0) index_.emplace_back();

  Block& block = blocks_.back();
  // Example: block 2 with 100 units used gives (2 << 20) | 100 = 0x200064.
  const Place place = static_cast<Place>(((blocks_.size() - 1) << kOffsetBits) | block.used);
  char16_t* out = block.units.get() + block.used;
  // Masked to the two bits the header has room for.
  const std::size_t kind_bits = static_cast<std::size_t>(kind) & 3;
  *out++ = static_cast<char16_t>((kind_bits << kKindShift) | std::min(name.size(), kLongName));
  if (long_name) {
    StoreNumber(out, static_cast<std::uint32_t>(name.size()));
    out += 2;
  }
  if (kind == RecordKind::kFile) {
    StoreNumber(out, offset);
    StoreNumber(out + 2, size);
    StoreNumber(out + 4, packed_size);
    out += kNumberUnits;
  }
  std::copy(name.begin(), name.end(), out);
  block.used += units;

  if (count_ % kIndexStride == 0) index_.back() = place;
  ++count_;
  last_ = place;
  directory_bytes_ += DirectoryBytesOf(kind, name.size());
}

RecordView ContainerRecordList::At(Place place) const {
  const char16_t* units = UnitsAt(place);
  const Header header = ReadHeader(units);
  RecordView view;
  view.kind = header.kind;
  units += header.numbers_at;
  if (header.kind == RecordKind::kFile) {
    view.offset = LoadNumber(units);
    view.size = LoadNumber(units + 2);
    view.packed_size = LoadNumber(units + 4);
    units += kNumberUnits;
  }
  view.name = std::u16string_view(units, header.name_units);
  return view;
}

ContainerRecordList::Place ContainerRecordList::PlaceOf(std::size_t index) const {
  Place place = index_[index / kIndexStride];
  // At most 15 steps, because index_ holds every 16th place.
  for (std::size_t step = index % kIndexStride; step > 0; --step) place = Next(place);
  return place;
}

ContainerRecordList::Place ContainerRecordList::Next(Place place) const {
  const std::size_t block = place >> kOffsetBits;
  // For the last record this yields offset 0 of a block that may not exist yet. Iterators compare
  // only indexes, so end() need not match this place.
  const std::size_t next = (place & kOffsetMask) + RecordUnits(UnitsAt(place));
  // A record that did not fit at the end of a block starts the next one.
  if (next >= blocks_[block].used) return static_cast<Place>((block + 1) << kOffsetBits);
  return static_cast<Place>((block << kOffsetBits) | next);
}

char16_t* ContainerRecordList::NumbersOf(std::size_t index) {
  char16_t* units = UnitsAt(PlaceOf(index));
  const Header header = ReadHeader(units);
  // numbers_at already skips a long name's two length units.
  return header.kind == RecordKind::kFile ? units + header.numbers_at : nullptr;
}

void ContainerRecordList::SetOffset(std::size_t index, std::uint32_t offset) {
  // For any kind other than File, nothing is written.
  if (char16_t* numbers = NumbersOf(index)) StoreNumber(numbers, offset);
}

void ContainerRecordList::SetSizes(std::size_t index, std::uint32_t size,
                                   std::uint32_t packed_size) {
  if (char16_t* numbers = NumbersOf(index)) {
    StoreNumber(numbers + 2, size);
    StoreNumber(numbers + 4, packed_size);
  }
}

void ContainerRecordList::clear() {
  // Swapped out, not cleared: clear() would keep the capacity.
  std::vector<Block>().swap(blocks_);
  std::vector<Place>().swap(index_);
  // Reset so that a list refilled after clear() starts with small blocks again.
  next_block_units_ = kFirstBlockUnits;
  count_ = 0;
  last_ = 0;
  directory_bytes_ = 0;
}

std::size_t ContainerRecordList::memory_bytes() const {
  // Capacities are counted rather than sizes, because that is what is held.
  std::size_t bytes = blocks_.capacity() * sizeof(Block) + index_.capacity() * sizeof(Place);
  for (const Block& block : blocks_) bytes += block.capacity * sizeof(char16_t);
  return bytes;
}

std::vector<ContainerRecord> ContainerRecordList::ToVector() const {
  std::vector<ContainerRecord> records;
  records.reserve(count_);
  // Each name is copied out of the blocks into its own string.
  for (const RecordView record : *this) records.push_back(record.ToRecord());
  return records;
}

}  // namespace tarnvault
