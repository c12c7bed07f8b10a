#include "app/drop_rules.h"

#include <cstring>
#include <new>

#include "base/folder_path.h"
#include "base/text.h"
#include "format/container.h"
#include "format/folder_listings.h"

namespace tarnvault {
namespace {

bool IsDotName(std::u16string_view name) { return !name.empty() && name.front() == u'.'; }

class SizeWalk {
 public:
  SizeWalk(FileSystem& fs, std::uint64_t directory_limit)
      : fs_(fs), directory_limit_(directory_limit) {}

  // False once a verdict other than kAccepted has been reached.
  bool Folder(const std::u16string& top) {
    directory_bytes_ = DirectoryBytesOf(RecordKind::kFolderBegin, LastPathComponent(top).size()) +
                       DirectoryBytesOf(RecordKind::kFolderEnd, 0);
    FolderPath folder(top);
    if (!List(top)) return false;
    while (listings_.depth() > 0) {
      const ListedEntry* entry = listings_.Next();
      if (entry == nullptr) {
        listings_.Pop();
        folder.Leave();
        continue;
      }
      if (entry->is_folder && IsDotName(entry->name)) continue;
      // Links to folders are never followed (the job refuses them by
      // name); following one could walk in a circle without end.
      if (entry->is_folder && entry->is_link) continue;
      // Nor is a pipe or a device read: the job refuses it by name.
      if (entry->is_special) continue;
      const std::u16string path = folder.Child(entry->name);
      if (entry->is_folder) {
        folder.Enter(entry->name);
        const std::size_t depth = listings_.depth();
        if (!List(path)) return false;
        // A folder that cannot be listed adds nothing.
        if (listings_.depth() == depth) folder.Leave();
      } else if (!File(path)) {
        return false;
      }
    }
    return true;
  }

  bool File(const std::u16string& path) {
    SystemError error = 0;
    const std::unique_ptr<tarnvault::File> file = fs_.OpenRead(path, Sharing::kShared, &error);
    if (!file && error == kSpecialFileError) return true;  // the job names it
    const std::optional<std::uint64_t> size = file ? file->Size() : std::nullopt;
    if (!size) {
      result_.verdict = DropSizeVerdict::kUnreadable;
      result_.failed_path = path;
      result_.error = file ? file->last_error() : error;
      return false;
    }
    result_.total += *size;
    if (result_.total > kMaxSourceLength) {
      result_.verdict = DropSizeVerdict::kTooLarge;
      return false;
    }
    return true;
  }

  void TooManyNames() { result_.verdict = DropSizeVerdict::kDirectoryTooLarge; }

  DropSizeCheck result() const { return result_; }

 private:
  // Lists the folder at `path` on top of the listings; false once the
  // names would pass the limit.
  bool List(const std::u16string& path) {
    SystemError ignored = 0;
    if (listings_.Push(fs_, path, &directory_bytes_, directory_limit_, &ignored) ==
        FolderListings::Listed::kTooLarge) {
      TooManyNames();
      return false;
    }
    return true;
  }

  FileSystem& fs_;
  const std::uint64_t directory_limit_;
  FolderListings listings_;
  std::uint64_t directory_bytes_ = 0;
  DropSizeCheck result_;
};

}  // namespace

DropSizeCheck CheckDropSize(FileSystem& fs, const std::u16string& path,
                            std::uint64_t directory_limit) {
  SizeWalk walk(fs, directory_limit);
  try {
    switch (fs.Kind(path)) {
      case PathKind::kMissing:
      case PathKind::kSpecial:  // the job names it
        break;
      case PathKind::kFile:
        walk.File(path);
        break;
      case PathKind::kFolder:
        if (!IsDotName(LastPathComponent(path))) walk.Folder(path);
        break;
    }
  } catch (const std::bad_alloc&) {
    // Too many names for this machine to list: far too many for one
    // container.
    walk.TooManyNames();
  }
  return walk.result();
}

std::optional<std::u16string> ReadForwardedPath(std::uint64_t code, const void* data,
                                                std::size_t bytes) {
  if (code != kForwardPathCode || data == nullptr) return std::nullopt;
  const auto* raw = static_cast<const unsigned char*>(data);
  std::u16string path;
  for (std::size_t offset = 0; offset + 2 <= bytes; offset += 2) {
    char16_t unit = 0;
    std::memcpy(&unit, raw + offset, sizeof unit);
    if (unit == 0) return path;
    path.push_back(unit);
  }
  return std::nullopt;
}

bool IsForwardedContainerPath(std::u16string_view path) { return EndsWithNoCase(path, u".vqt"); }

bool IsPathTooLong(std::u16string_view path) { return path.size() > kMaxPathUnits; }

}  // namespace tarnvault
