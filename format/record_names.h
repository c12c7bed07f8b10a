// Names stored in a container are outside input: they become file and folder
// names inside the output folder, so a name must never be able to reach
// anything else, nor pass for another name.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "format/container.h"

namespace tarnvault {

// True when `name` is one plain file or folder name on every platform we
// write to: not empty, not "." or "..", no '\', '/', ':', '<', '>', '*',
// '?', '"', '|', NUL or other control character, no bidirectional control
// (which can make "exe.txt" read as "txt.exe"), not ending in '.' or ' '
// (Windows drops those, so the file would land under another name), at most
// 1024 units, and not a reserved Windows device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, also with an extension, like "nul.txt").
bool IsSafeRecordName(std::u16string_view name);

// The unit Windows compares in place of `unit` when it ignores case: its
// upper-case form where the mapping goes both ways, else the unit itself.
char16_t WindowsUpcase(char16_t unit);

// The name with every unit through WindowsUpcase: equal keys, one name.
std::u16string WindowsNameKey(std::u16string_view name);

// True when Windows treats `a` and `b` as the same file name.
bool SameWindowsName(std::u16string_view a, std::u16string_view b);

// What is wrong with a record list, checked record by record.
enum class RecordListFault {
  kNone,
  kUnsafeName,     // IsSafeRecordName refuses the name
  kDuplicateName,  // one folder holds two names Windows treats as one
  kTooDeep,        // folders nested deeper than kMaxFolderDepth
  kUnbalanced,     // a FolderEnd without its FolderBegin, or one left open
};

// Checks a record list in order, as the writer stores it and the reader
// meets it, reading the names from the list itself. The names of a folder
// are compared when it ends (the top level at Finish): sorted by a hash of
// their Windows upper-case form, so that only names with the same hash are
// compared as text. For each named record of the open folders the checker
// keeps 8 bytes, its place and that hash, and nothing else that grows with
// the list.
class RecordListChecker {
 public:
  explicit RecordListChecker(const ContainerRecordList& records);
  // The fault the record at `place` brings, if any; records are added in
  // list order, each once it is in the list. Once a fault is reported the
  // checker's state is undefined.
  RecordListFault Add(ContainerRecordList::Place place);
  // kUnbalanced when a folder is still open; kDuplicateName for two names
  // of the top level.
  RecordListFault Finish();
  std::size_t depth() const { return folder_starts_.size() - 1; }

 private:
  // kDuplicateName when two of the names at [from, end) of named_ are one
  // to Windows; drops them.
  RecordListFault CloseFolder(std::size_t from);

  const ContainerRecordList& records_;
  // The named records of each open folder, outermost first, the ones of a
  // folder after those of the folders around it: the hash of the name's
  // Windows form in the high half, the record's place in the low half.
  std::deque<std::uint64_t> named_;
  // Where each open folder's records begin in named_ (index 0: the top
  // level).
  std::vector<std::size_t> folder_starts_;
};

// Checks a whole list.
RecordListFault CheckRecordList(const ContainerRecordList& records);

}  // namespace tarnvault
