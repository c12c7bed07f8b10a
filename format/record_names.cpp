#include "format/record_names.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/text.h"

namespace tarnvault {
namespace {

struct CasePair {
  char16_t unit;
  char16_t upper;
};

constexpr CasePair kWindowsUpcase[] = {
#include "format/windows_upcase.inc"
};

constexpr bool SortedByUnit() {
  for (std::size_t i = 1; i < std::size(kWindowsUpcase); ++i) {
    if (kWindowsUpcase[i - 1].unit >= kWindowsUpcase[i].unit) return false;
  }
  return true;
}
static_assert(SortedByUnit(), "the lookup is a binary search");

// Below 0x80 the table maps a-z to A-Z and nothing else, so ASCII, which
// most names are, needs no search.
constexpr bool AsciiMapsOnlyLetters() {
  std::size_t letters = 0;
  for (const CasePair& pair : kWindowsUpcase) {
    if (pair.unit >= 0x80) continue;
    if (pair.unit < u'a' || pair.unit > u'z' || pair.upper != pair.unit - (u'a' - u'A'))
      return false;
    ++letters;
  }
  return letters == 26;
}
static_assert(AsciiMapsOnlyLetters(), "the ASCII shortcut in WindowsUpcase");

bool IsReservedDeviceName(std::u16string_view name) {
  // Windows resolves a device name with any extension ("con.txt") and with
  // trailing spaces before the dot to the device itself.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kPlain = {u"CON", u"PRN",    u"AUX",
                                                                u"NUL", u"CONIN$", u"CONOUT$"};
  for (auto device : kPlain) {
    if (EqualsNoCase(base, device)) return true;
  }
  if (base.size() == 4 &&
      (EqualsNoCase(base.substr(0, 3), u"COM") || EqualsNoCase(base.substr(0, 3), u"LPT"))) {
    const char16_t digit = base[3];
    // COM0/LPT0 are reserved on current Windows too, as are the superscript
    // digits 1, 2 and 3.
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
           digit == u'\u00B3';
  }
  return false;
}

// Characters Windows refuses in names, besides the separators and controls.
bool IsWindowsForbidden(char16_t c) {
  return c == u'<' || c == u'>' || c == u'*' || c == u'?' || c == u'"' || c == u'|';
}

// The Unicode bidirectional controls (the Bidi_Control property): the
// Arabic letter mark, the left-to-right and right-to-left marks, the
// embeddings, overrides and isolates.
bool IsBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::u16string WindowsNameKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = WindowsUpcase(c);
  return key;
}

bool IsSafeRecordName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':') return false;
    if (IsWindowsForbidden(c) || IsBidiControl(c)) return false;
  }
  if (name.back() == u'.' || name.back() == u' ') return false;
  return !IsReservedDeviceName(name);
}

char16_t WindowsUpcase(char16_t unit) {
  if (unit < 0x80) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
  }
  const auto* end = std::end(kWindowsUpcase);
  const auto* it = std::lower_bound(std::begin(kWindowsUpcase), end, unit,
                                    [](const CasePair& p, char16_t u) { return p.unit < u; });
  return it != end && it->unit == unit ? it->upper : unit;
}

bool SameWindowsName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return WindowsUpcase(x) == WindowsUpcase(y); });
}

RecordListChecker::RecordListChecker(const ContainerRecordList& records)
    : records_(records), folder_starts_(1, 0) {}

RecordListFault RecordListChecker::Add(ContainerRecordList::Place place) {
  const RecordView record = records_.At(place);
  if (record.kind == RecordKind::kFolderEnd) {
    if (folder_starts_.size() == 1) return RecordListFault::kUnbalanced;
    const RecordListFault fault = CloseFolder(folder_starts_.back());
    folder_starts_.pop_back();
    return fault;
  }
  if (!IsSafeRecordName(record.name)) return RecordListFault::kUnsafeName;
  // FNV-1a over the units Windows compares.
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : record.name) hash = (hash ^ WindowsUpcase(unit)) * 16777619u;
  named_.push_back((std::uint64_t{hash} << 32) | place);
  if (record.kind == RecordKind::kFolderBegin) {
    if (depth() >= kMaxFolderDepth) return RecordListFault::kTooDeep;
    folder_starts_.push_back(named_.size());
  }
  return RecordListFault::kNone;
}

RecordListFault RecordListChecker::Finish() {
  if (folder_starts_.size() != 1) return RecordListFault::kUnbalanced;
  return CloseFolder(0);
}

RecordListFault RecordListChecker::CloseFolder(std::size_t from) {
  const auto first = named_.begin() + static_cast<std::ptrdiff_t>(from);
  const auto last = named_.end();
  const auto name = [this](std::uint64_t entry) {
    return records_.At(static_cast<ContainerRecordList::Place>(entry)).name;
  };
  const auto hash = [](std::uint64_t entry) { return entry >> 32; };
  // Names Windows treats as one have one hash: sorted by it, they lie side
  // by side, and only names that share a hash are compared as text.
  std::sort(first, last);
  bool twins = false;
  for (auto run = first; run != last && !twins;) {
    const auto run_end =
        std::find_if(run, last, [&](std::uint64_t entry) { return hash(entry) != hash(*run); });
    if (run_end - run == 2) {
      twins = SameWindowsName(name(*run), name(*(run + 1)));
    } else if (run_end - run > 2) {
      // Many names with one hash, one name many times over or names made
      // to collide: sorted by their Windows form, compared as they are
      // sorted.
      std::sort(run, run_end, [&](std::uint64_t a, std::uint64_t b) {
        const std::u16string_view x = name(a);
        const std::u16string_view y = name(b);
        const std::size_t common = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < common; ++i) {
          const char16_t cx = WindowsUpcase(x[i]);
          const char16_t cy = WindowsUpcase(y[i]);
          if (cx != cy) return cx < cy;
        }
        return x.size() < y.size();
      });
      twins = std::adjacent_find(run, run_end, [&](std::uint64_t a, std::uint64_t b) {
                return SameWindowsName(name(a), name(b));
              }) != run_end;
    }
    run = run_end;
  }
  named_.erase(first, last);
  return twins ? RecordListFault::kDuplicateName : RecordListFault::kNone;
}

RecordListFault CheckRecordList(const ContainerRecordList& records) {
  RecordListChecker checker(records);
  for (auto it = records.begin(); it != records.end(); ++it) {
    const RecordListFault fault = checker.Add(it.place());
    if (fault != RecordListFault::kNone) return fault;
  }
  return checker.Finish();
}

}  // namespace tarnvault
