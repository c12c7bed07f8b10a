// The narrow file access the container code works through. The Windows half
// (file_system_win.cpp) opens files with the sharing modes the job needs;
// the POSIX half serves the command line and the native tests; tests wrap
// either to make a read or a write fail at a chosen moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnvault {

// A system error number: GetLastError() on Windows, errno elsewhere. 0 means
// no error was recorded.
using SystemError = int;

// How a file opened for reading may be shared with other openers.
enum class Sharing {
  kShared,      // others may read and write (checking a file's trailer)
  kReadShared,  // others may read (source files while encrypting)
  kExclusive,   // nobody else (the container being extracted)
};

// What tells one state of a file from another without reading it: its
// length and its last write time (in the platform's own units).
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// An open file. Not copyable; closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `size` bytes at the current position. Returns the number of
  // bytes read, 0 at the end of the file, or -1 on an error. A result
  // shorter than `size` does not mean the end: call ReadExact for a fixed
  // amount.
  virtual long long Read(void* buffer, std::size_t size) = 0;

  // Writes all `size` bytes or fails; false on any error (disk full
  // included).
  virtual bool Write(const void* data, std::size_t size) = 0;

  virtual bool Seek(std::uint64_t position) = 0;
  virtual std::optional<std::uint64_t> Position() = 0;
  virtual std::optional<std::uint64_t> Size() = 0;

  // The stamp of the open file itself, whatever its path names by now; no
  // value where it cannot be told. Comparing the stamp taken when the file
  // was opened with the one after the last read tells whether it changed
  // while it was read.
  virtual std::optional<FileStamp> Stamp() { return std::nullopt; }

  // The error of the last failed call.
  virtual SystemError last_error() const = 0;
};

// True when exactly `size` bytes were read.
bool ReadExact(File& file, void* buffer, std::size_t size);

// How far NewFile::Place() takes the data before it gives the file its
// name.
enum class Durability {
  kCached,   // in the system's cache; fine while nothing depends on it
  kFlushed,  // on the disk, and (POSIX) the folder entry too: required
             // before anything is deleted on the strength of this file
};

// kSpecial: something else that a path can name, a named pipe, a device or
// a socket. Reading one may wait for ever or never end, so nothing here
// reads from one.
enum class PathKind { kMissing, kFile, kFolder, kSpecial };

// The error OpenRead() reports for a path that names a special file
// (PathKind::kSpecial): ENODEV on POSIX, ERROR_BAD_FILE_TYPE on Windows.
extern const SystemError kSpecialFileError;

struct FolderEntry {
  std::u16string name;
  // What the entry is, or for a link what it points at (false for a link
  // that leads nowhere).
  bool is_folder = false;
  // A symbolic link, a junction or another reparse point that stands for a
  // name elsewhere; reparse points that only change how a file is stored
  // (cloud placeholders, deduplication) are not links.
  bool is_link = false;
  // Neither a plain file nor a folder (PathKind::kSpecial), or for a link
  // what it points at.
  bool is_special = false;
};

// Takes the entries of a folder listing one at a time; false ends the
// listing there.
using FolderEntrySink = std::function<bool(const FolderEntry&)>;

// What stands at a name in a folder, not following a link.
enum class EntryKind {
  kMissing,
  kFile,    // a plain file
  kFolder,  // a plain folder
  kLink,    // a symbolic link (one that leads nowhere too), a junction or a
            // mount point: a name for something elsewhere
  kOther,   // a device, a pipe, a socket: nothing a file may replace
};

// Which file stands at a name: it tells a file from one put there in its
// place since, even one of the same size and time.
struct FileIdentity {
  std::uint64_t volume = 0;  // device or volume serial number
  std::uint64_t file = 0;    // inode or file index on that volume
  FileStamp stamp;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How NewFile::Place treats what already stands at the final name.
struct Placement {
  enum class Mode {
    kNew,      // nothing may stand there: anything that does is kept and
               // the result is kExists
    kReplace,  // a file or link there is replaced (never a folder or a
               // device); with `expected`, only the file it names: anything
               // else there is kept and the result is kExists
  };
  Mode mode = Mode::kNew;
  std::optional<FileIdentity> expected;
};

enum class PlaceResult {
  kPlaced,
  kExists,       // something stands at the name that the placement keeps
                 // (last_error() is the system's "exists" error)
  kNameRefused,  // the name cannot be made in that folder at all (the
                 // folder refuses new entries, or the name is too long)
  kFailed,       // anything else; last_error() says what
};

class Folder;

// A new file of an output tree, written before it has its final name.
// Destroying it without a successful Place() removes it, so a failed or
// cancelled write never leaves a damaged file under the final name and never
// touches the file it was about to replace. On POSIX a new file is readable
// by its owner only, and a replaced file keeps its permission bits; on
// Windows a read-only or hidden file that is replaced loses those
// attributes with it, and keeps them when the replacement fails.
class NewFile : public File {
 public:
  // Gives the file the name `name` in `folder`, as `placement` allows,
  // after taking the data as far as `durability` says. The file must have
  // been made on the volume of `folder` (by it, or by the top folder of
  // its tree), or the data is copied there. Called again only after
  // kExists, with another placement.
  virtual PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                            Durability durability) = 0;
};

// An open folder. Every name below it is reached relative to this open
// folder, never through its path: a folder that is renamed away and
// replaced by a link once it is open changes nothing, and no link, junction
// or mount point below it is ever followed. The path is kept for messages
// and the shell's notices only.
class Folder {
 public:
  virtual ~Folder() = default;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The path it had when it was opened.
  virtual const std::u16string& path() const = 0;

  enum class OpenResult {
    kOpened,     // *folder is set
    kLink,       // a link stands at the name: nothing was opened through it
    kNotFolder,  // a file or device stands at the name (*error says why)
    kFailed,     // it could not be made or opened (*error says why)
  };
  // Opens the folder `name` directly inside this one, first making it when
  // it is missing and `create` is set (*created then says whether it was
  // made here). The folder opened is the one at that name as it was
  // opened, never one a link leads to.
  virtual OpenResult OpenFolder(std::u16string_view name, bool create,
                                std::unique_ptr<Folder>* folder, bool* created,
                                SystemError* error) = 0;

  // What stands at `name`; for a file, *identity (when given) says which.
  virtual EntryKind Entry(std::u16string_view name, FileIdentity* identity) = 0;

  // A new file in this folder under a temporary name, to be placed in it.
  // Null with *error when no file can be made there.
  virtual std::unique_ptr<NewFile> CreateTemporary(SystemError* error) = 0;

  // A new file without any name, made on this folder's volume, to be
  // placed in this folder or any folder below it; null when this platform
  // or volume makes no such files (then CreateTemporary is the way). Unlike
  // the other calls, this one, and the writes to the file it returns, may
  // come from any thread.
  virtual std::unique_ptr<NewFile> CreateUnnamed() { return nullptr; }

  // Removes the file or link at `name` (never what a link leads to, never a
  // folder); with `expected`, only that file. False with *error when it
  // stays (ERROR_FILE_NOT_FOUND or ENOENT when another file stands there).
  virtual bool RemoveFile(std::u16string_view name, const std::optional<FileIdentity>& expected,
                          SystemError* error) = 0;
  // Removes the folder at `name` when it is empty. False with *error when it
  // stays.
  virtual bool RemoveEmptyFolder(std::u16string_view name, SystemError* error) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing plain file for reading. Null on failure, with *error
  // set: a folder fails, and a special file fails with kSpecialFileError.
  // What was opened is checked, not what the path named a moment before, and
  // the open itself never waits (for a pipe's writer, a device's line), so a
  // special file swapped in under a known name is refused all the same.
  virtual std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                         SystemError* error) = 0;

  // Opens the folder at `path` for a tree to be written or changed below
  // it. The path itself may lead through links: where it leads was the
  // user's choice. An empty path is the current folder. Null with *error
  // on failure (a file at the path is ENOTDIR or ERROR_DIRECTORY).
  virtual std::unique_ptr<Folder> OpenFolder(const std::u16string& path, SystemError* error) = 0;

  // 0 when this system can make a file or folder of that name (one plain
  // name, already checked to be safe), else the error that making it would
  // give: a name too long for it, or one it cannot spell.
  virtual SystemError NameError(std::u16string_view name) { return name.empty() ? 1 : 0; }

  // What the path names, following links. Nothing is opened. Nothing is
  // made, changed or removed by path: that goes through an open Folder.
  virtual PathKind Kind(const std::u16string& path) = 0;

  // The stamp of the plain file at `path`, not following a link; no value
  // when it is missing, a folder, a link or cannot be examined.
  virtual std::optional<FileStamp> Stamp(const std::u16string& path) = 0;

  // Hands the entries of a folder other than "." and ".." to `sink` one at
  // a time, in the order the file system gives them, so that a folder of
  // millions of entries costs the caller only what it keeps of them. True
  // when every entry was handed over, or `sink` ended the listing; false
  // with *error set when the folder cannot be listed, also when the listing
  // breaks off part way (what was handed over is then not the whole
  // folder).
  virtual bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                          SystemError* error) = 0;

  // The platform's text for a system error.
  virtual std::u16string ErrorText(SystemError error) = 0;
};

// The file system of the running platform.
FileSystem& NativeFileSystem();

}  // namespace tarnvault
