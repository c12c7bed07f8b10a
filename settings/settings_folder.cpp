// The folder storage's naming, apart from the record operations: those are
// linked by the self-decrypting stub too, which must stay small, and path
// handling brings much of the C++ library's locale support along.
#include "settings/settings_files.h"

namespace tarnvault {

std::filesystem::path FolderSettingsStorage::PathOf(std::string_view name) const {
  // Folder, separator, name, always: the program's folder of a program at a
  // drive root is "X:", and "X:" / name would mean the drive's current
  // folder rather than its root.
  std::filesystem::path path = folder_;
  path += std::filesystem::path::preferred_separator;
  path += name;
  return path;
}

}  // namespace tarnvault
