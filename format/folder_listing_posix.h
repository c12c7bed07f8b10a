// The reading half of a POSIX folder listing, apart from opening the
// folder, so that a test can make readdir() break off part way: a listing
// cut short must never pass for a complete one.
//
// POSIX only.
#pragma once

#include <dirent.h>

#include <functional>
#include <optional>
#include <vector>

#include "format/file_system.h"

namespace tarnvault {

// Reads every entry of the open folder `folder` through `next` (readdir(),
// or a stand-in): "." and ".." are left out; each entry is examined without
// following a link, and a link also by what it points at. Empty optional
// with *error set when `next` fails part way (a null with errno set), an
// entry cannot be examined, or a name is not valid UTF-8.
std::optional<std::vector<FolderEntry>> ReadFolderEntries(DIR* folder,
                                                          const std::function<dirent*(DIR*)>& next,
                                                          SystemError* error);

}  // namespace tarnvault
