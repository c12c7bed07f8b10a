// The reading half of a POSIX folder listing, apart from opening the
// folder, so that a test can make readdir() break off part way: a listing
// cut short must never pass for a complete one.
//
// POSIX only.
#pragma once

#include <dirent.h>

#include <functional>

#include "format/file_system.h"

namespace tarnvault {

// Reads the entries of the open folder `folder` through `next` (readdir(),
// or a stand-in) and hands each to `sink`: "." and ".." are left out; each
// entry is examined without following a link, and a link also by what it
// points at. True once `next` has no more or `sink` ends the listing; false
// with *error set when `next` fails part way (a null with errno set), an
// entry cannot be examined, or a name is not valid UTF-8.
bool ReadFolderEntries(DIR* folder, const std::function<dirent*(DIR*)>& next,
                       const FolderEntrySink& sink, SystemError* error);

}  // namespace tarnvault
