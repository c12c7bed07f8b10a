// Names stored in a container are outside input: they become file and folder
// names inside the output folder, so a name must never be able to reach
// anything else, nor pass for another name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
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
// meets it. Memory grows with the names of the open folders only.
class RecordListChecker {
 public:
  RecordListChecker();
  // The fault the next record brings, if any; once a fault is reported the
  // checker's state is undefined.
  RecordListFault Add(const ContainerRecord& record);
  // kUnbalanced when a folder is still open.
  RecordListFault Finish() const;
  std::size_t depth() const { return names_.size() - 1; }

 private:
  // The names seen in each open folder (index 0: the top level), compared
  // through their Windows upper-case form.
  std::vector<std::unordered_set<std::u16string>> names_;
};

// Checks a whole list; *at (when given) is the index of the first record at
// fault, or the list's size for a folder left open.
RecordListFault CheckRecordList(const std::vector<ContainerRecord>& records,
                                std::size_t* at = nullptr);

}  // namespace tarnvault
