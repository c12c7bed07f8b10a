#include "format/container.h"

#include <unordered_set>

#include "format/record_names.h"
#include "format/text.h"

namespace tarnvault {
namespace {

struct ListContext {
  FileSystem& fs;
  const ListOptions& options;
  std::vector<ContainerRecord>* records;
  std::u16string* failed_path;
  SystemError* error;
};

ListResult AddFolderRecords(ListContext& ctx, const std::u16string& path, std::size_t depth);

ListResult AddFileRecord(ListContext& ctx, const std::u16string& path) {
  const std::u16string name(LastPathComponent(path));
  if (!ctx.options.refused_file.empty() && EqualsNoCase(path, ctx.options.refused_file)) {
    *ctx.failed_path = path;
    return ListResult::kRefusedFile;
  }
  if (!IsSafeRecordName(name)) {
    *ctx.failed_path = path;
    return ListResult::kUnsafeName;
  }
  auto file = ctx.fs.OpenRead(path, Sharing::kReadShared, ctx.error);
  const auto size = file ? file->Size() : std::nullopt;
  if (!size) {
    if (file) *ctx.error = file->last_error();
    *ctx.failed_path = path;
    // Only what was opened tells a pipe or device that looks like a file
    // (a named pipe on Windows, one swapped in since the listing).
    return !file && *ctx.error == kSpecialFileError ? ListResult::kSpecialFile
                                                    : ListResult::kUnreadable;
  }
  ctx.records->push_back({RecordKind::kFile, name, static_cast<std::uint32_t>(*size), 0, 0});
  return ListResult::kOk;
}

ListResult AddFolderRecords(ListContext& ctx, const std::u16string& path, std::size_t depth) {
  const std::u16string name(LastPathComponent(path));
  if (!IsSafeRecordName(name)) {
    *ctx.failed_path = path;
    return ListResult::kUnsafeName;
  }
  if (depth >= kMaxFolderDepth) {
    *ctx.failed_path = path;
    return ListResult::kTooDeep;
  }
  auto entries = ctx.fs.ListFolder(path, ctx.error);
  if (!entries) {
    *ctx.failed_path = path;
    return ListResult::kUnreadable;
  }
  if (entries->empty() && !ctx.options.allow_empty_folders) {
    *ctx.failed_path = path;
    return ListResult::kEmptyFolder;
  }
  ctx.records->push_back({RecordKind::kFolderBegin, name, 0, 0, 0});
  // A Linux folder can hold "a" and "A"; no Windows folder can, so a
  // container holding both could never be extracted there without one
  // replacing the other.
  std::unordered_set<std::u16string> seen;
  for (const FolderEntry& entry : *entries) {
    const std::u16string child = JoinPath(path, entry.name);
    if (!seen.insert(WindowsNameKey(entry.name)).second) {
      *ctx.failed_path = child;
      return ListResult::kDuplicateName;
    }
    // A link to a folder is not followed: it may lead out of the dropped
    // tree or back into it, and "delete after encrypt" would then remove
    // files below it that the user never dropped. A link to a file is read
    // as that file; deleting it later removes only the link.
    if (entry.is_link && entry.is_folder) {
      *ctx.failed_path = child;
      return ListResult::kLinkedFolder;
    }
    // Refused without being opened: opening a device can do something of
    // its own, and a pipe or a device can be read for ever.
    if (entry.is_special) {
      *ctx.failed_path = child;
      return ListResult::kSpecialFile;
    }
    const ListResult result =
        entry.is_folder ? AddFolderRecords(ctx, child, depth + 1) : AddFileRecord(ctx, child);
    if (result != ListResult::kOk) return result;
  }
  ctx.records->push_back({RecordKind::kFolderEnd, u"", 0, 0, 0});
  return ListResult::kOk;
}

}  // namespace

ListResult BuildRecordList(FileSystem& fs, const std::u16string& path, const ListOptions& options,
                           std::vector<ContainerRecord>* records, std::u16string* failed_path,
                           SystemError* error) {
  ListContext ctx{fs, options, records, failed_path, error};
  switch (fs.Kind(path)) {
    case PathKind::kMissing:
      *failed_path = path;
      // Open it anyway to learn the system's reason.
      if (!fs.OpenRead(path, Sharing::kReadShared, error) && *error == kSpecialFileError) {
        return ListResult::kSpecialFile;
      }
      return ListResult::kUnreadable;
    case PathKind::kSpecial:
      *failed_path = path;
      *error = kSpecialFileError;
      return ListResult::kSpecialFile;
    case PathKind::kFolder:
      return AddFolderRecords(ctx, path, 0);
    case PathKind::kFile:
      break;
  }
  return AddFileRecord(ctx, path);
}

}  // namespace tarnvault
