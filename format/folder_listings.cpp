#include "format/folder_listings.h"

#include <algorithm>
#include <limits>
#include <new>

#include "format/container_records.h"
#include "format/record_names.h"

namespace tarnvault {
namespace {

// The header unit: what the entry is in the top three bits, the name's
// length below. A name of kLongName units or more has its length in the
// two units after.
constexpr char16_t kFolderBit = 0x8000;
constexpr char16_t kLinkBit = 0x4000;
constexpr char16_t kSpecialBit = 0x2000;
constexpr std::size_t kLongName = 0x1FFF;

// FindTwin keeps where an entry starts in 32 bits.
constexpr std::size_t kMaxListingUnits = std::numeric_limits<std::uint32_t>::max();

// FNV-1a over the units Windows compares: names Windows treats as one have
// one hash.
std::uint32_t WindowsNameHash(const std::u16string& name) {
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : name) hash = (hash ^ WindowsUpcase(unit)) * 16777619u;
  return hash;
}

// Orders names as Windows compares them.
bool WindowsNameLess(const std::u16string& x, const std::u16string& y) {
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t cx = WindowsUpcase(x[i]);
    const char16_t cy = WindowsUpcase(y[i]);
    if (cx != cy) return cx < cy;
  }
  return x.size() < y.size();
}

}  // namespace

FolderListings::Listed FolderListings::Push(FileSystem& fs, const std::u16string& path,
                                            std::uint64_t* directory_bytes,
                                            std::uint64_t directory_limit, SystemError* error) {
  Level& level = levels_.emplace_back();
  bool too_large = false;
  bool listed = false;
  try {
    listed = fs.ListFolder(
        path,
        [&](const FolderEntry& entry) {
          const std::size_t name_units = entry.name.size();
          *directory_bytes += entry.is_folder
                                  ? DirectoryBytesOf(RecordKind::kFolderBegin, name_units) +
                                        DirectoryBytesOf(RecordKind::kFolderEnd, 0)
                                  : DirectoryBytesOf(RecordKind::kFile, name_units);
          const std::size_t units = 1 + (name_units >= kLongName ? 2 : 0) + name_units;
          if (*directory_bytes > directory_limit || level.units.size() + units > kMaxListingUnits) {
            too_large = true;
            return false;
          }
          char16_t header = static_cast<char16_t>(std::min(name_units, kLongName));
          if (entry.is_folder) header |= kFolderBit;
          if (entry.is_link) header |= kLinkBit;
          if (entry.is_special) header |= kSpecialBit;
          level.units.push_back(header);
          if (name_units >= kLongName) {
            level.units.push_back(static_cast<char16_t>(name_units & 0xFFFF));
            level.units.push_back(static_cast<char16_t>(name_units >> 16));
          }
          level.units.insert(level.units.end(), entry.name.begin(), entry.name.end());
          ++level.count;
          return true;
        },
        error);
  } catch (...) {
    levels_.pop_back();
    throw;
  }
  if (listed && !too_large) return Listed::kOk;
  levels_.pop_back();
  return too_large ? Listed::kTooLarge : Listed::kUnreadable;
}

void FolderListings::NameOf(const std::deque<char16_t>& units, std::size_t at, std::size_t* name_at,
                            std::size_t* name_units) {
  *name_units = units[at] & kLongName;
  *name_at = at + 1;
  if (*name_units == kLongName) {
    *name_units =
        static_cast<std::size_t>(units[at + 1]) | (static_cast<std::size_t>(units[at + 2]) << 16);
    *name_at = at + 3;
  }
}

void FolderListings::CopyName(const std::deque<char16_t>& units, std::size_t at,
                              std::u16string* out) {
  std::size_t name_at = 0;
  std::size_t name_units = 0;
  NameOf(units, at, &name_at, &name_units);
  const auto first = units.begin() + static_cast<std::ptrdiff_t>(name_at);
  out->assign(first, first + static_cast<std::ptrdiff_t>(name_units));
}

void FolderListings::FindTwin() {
  Level& level = levels_.back();
  level.twin = kNoTwin;
  if (level.count < 2) return;
  // Each entry as the hash of its Windows form (high half) and where it
  // starts (low half): sorted, names Windows treats as one lie side by
  // side, and only names with one hash are compared as text.
  std::vector<std::uint64_t> keys;
  keys.reserve(level.count);
  for (std::size_t at = 0; at < level.units.size();) {
    std::size_t name_at = 0;
    std::size_t name_units = 0;
    NameOf(level.units, at, &name_at, &name_units);
    CopyName(level.units, at, &compare_a_);
    keys.push_back((std::uint64_t{WindowsNameHash(compare_a_)} << 32) | at);
    at = name_at + name_units;
  }
  std::sort(keys.begin(), keys.end());
  const auto start = [](std::uint64_t key) { return static_cast<std::size_t>(key & 0xFFFFFFFF); };
  const auto hash = [](std::uint64_t key) { return key >> 32; };
  for (auto run = keys.begin(); run != keys.end();) {
    const auto run_end =
        std::find_if(run, keys.end(), [&](std::uint64_t key) { return hash(key) != hash(*run); });
    if (run_end - run > 1) {
      // Sorted by their Windows form, and within one form by where they
      // start: each pair of neighbours of one form has its later entry
      // second. (More than two only for one name in many spellings, or
      // names made to collide.)
      std::sort(run, run_end, [&](std::uint64_t a, std::uint64_t b) {
        CopyName(level.units, start(a), &compare_a_);
        CopyName(level.units, start(b), &compare_b_);
        if (WindowsNameLess(compare_a_, compare_b_)) return true;
        if (WindowsNameLess(compare_b_, compare_a_)) return false;
        return start(a) < start(b);
      });
      for (auto it = run; it + 1 != run_end; ++it) {
        CopyName(level.units, start(*it), &compare_a_);
        CopyName(level.units, start(*(it + 1)), &compare_b_);
        if (SameWindowsName(compare_a_, compare_b_)) {
          level.twin = std::min(level.twin, start(*(it + 1)));
        }
      }
    }
    run = run_end;
  }
}

const ListedEntry* FolderListings::Next() {
  Level& level = levels_.back();
  if (level.units.empty()) return nullptr;
  std::size_t name_at = 0;
  std::size_t name_units = 0;
  NameOf(level.units, 0, &name_at, &name_units);
  const char16_t header = level.units.front();
  CopyName(level.units, 0, &name_);
  entry_.name = name_;
  entry_.is_folder = (header & kFolderBit) != 0;
  entry_.is_link = (header & kLinkBit) != 0;
  entry_.is_special = (header & kSpecialBit) != 0;
  entry_.twin = level.passed == level.twin;
  // Handed out, it is let go: the deque gives back each piece it passes.
  const std::size_t units = name_at + name_units;
  level.units.erase(level.units.begin(), level.units.begin() + static_cast<std::ptrdiff_t>(units));
  level.passed += units;
  return &entry_;
}

void FolderListings::Pop() { levels_.pop_back(); }

}  // namespace tarnvault
