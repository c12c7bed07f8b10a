// What the main window accepts from a drop and from the forwarder, decided
// without a window: the size check of a dropped item, the length limit of a
// dropped or forwarded path, and the check of a forwarded data block. Portable; the
// Windows half (main_window_win.cpp) shows the boxes these results call for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/container.h"
#include "format/file_system.h"
#include "forwarder/forward_path.h"

namespace tarnvault {

// The longest path a drop or a job takes, in UTF-16 units without the
// terminating NUL: the buffers of the job and of the settings hold 261 units.
inline constexpr std::size_t kMaxPathUnits = 260;

enum class DropSizeVerdict {
  kAccepted,           // every counted file together is at most 2 GiB
  kTooLarge,           // the running total passed 2 GiB: message 69
  kUnreadable,         // a file could not be opened: the file-error box
  kDirectoryTooLarge,  // the names listed would take one container's
                       // directory past its limit, or memory ran out
                       // listing them: message 137, as the job gives
};

struct DropSizeCheck {
  DropSizeVerdict verdict = DropSizeVerdict::kAccepted;
  // Bytes counted up to the verdict (past 2 GiB for kTooLarge).
  std::uint64_t total = 0;
  // kUnreadable: the file that could not be opened and the system's error.
  std::u16string failed_path;
  SystemError error = 0;
};

// Walks the dropped item and adds up the lengths of its files, stopping at
// the first file that cannot be opened or that takes the total past
// 2 147 483 648 bytes (exactly 2 GiB is accepted).
//
// - A folder whose name begins with "." is skipped with everything in it,
//   also when it is the dropped item itself; files whose names begin with a
//   dot count like any other.
// - A path that names nothing, or a folder that cannot be listed, adds
//   nothing; so does a named pipe, a device or a socket, which is never
//   read (the job refuses it by name).
// - A drive root ("X:\") has no name and is walked like a folder.
// - The walk holds of each folder on the way down only the entries it has
//   yet to walk (FolderListings), and stops once the names it has listed
//   would take a container's directory past `directory_limit`
//   (kMaxDirectoryBytes; lowered only by tests): such a tree is never
//   encrypted, and listing it on would hold ever more.
DropSizeCheck CheckDropSize(FileSystem& fs, const std::u16string& path,
                            std::uint64_t directory_limit = kMaxDirectoryBytes);

// The path a forwarder's copy-data record carries, or no value when the
// record is to be ignored (reply 0): a code other than kForwardPathCode, no
// data, or no NUL within the first `bytes` bytes read as UTF-16 units (an odd
// last byte is not read). Nothing past `bytes` is ever read; `data` needs no
// alignment.
std::optional<std::u16string> ReadForwardedPath(std::uint64_t code, const void* data,
                                                std::size_t bytes);

// A forwarded path starts a job only when it ends in ".vqt", in any case.
bool IsForwardedContainerPath(std::u16string_view path);

// True when a path, dropped or forwarded, is longer than a job takes
// (kMaxPathUnits). The main window refuses such a path with its own short
// message: cut to fit it would name another item, and handed to a job it
// would come back whole inside the job's messages.
bool IsPathTooLong(std::u16string_view path);

}  // namespace tarnvault
