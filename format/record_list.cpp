#include <new>

#include "base/folder_path.h"
#include "base/text.h"
#include "format/container.h"
#include "format/folder_listings.h"
#include "format/record_names.h"

namespace tarnvault {
namespace {

struct ListContext {
  FileSystem& fs;
  const ListOptions& options;
  ContainerRecordList& records;
  std::u16string* failed_path;
  SystemError* error;
  // The folders the walk is inside, each with the entries it has yet to
  // walk.
  FolderListings listings;
  // What the records of every entry listed so far take in the directory.
  std::uint64_t directory_bytes = 0;
};

ListResult Failed(ListContext& ctx, ListResult result, const std::u16string& path) {
  *ctx.failed_path = path;
  return result;
}

ListResult AddFileRecord(ListContext& ctx, const std::u16string& path) {
  const std::u16string_view name = LastPathComponent(path);
  if (!ctx.options.refused_file.empty() && EqualsNoCase(path, ctx.options.refused_file)) {
    return Failed(ctx, ListResult::kRefusedFile, path);
  }
  if (!IsSafeRecordName(name)) return Failed(ctx, ListResult::kUnsafeName, path);
  auto file = ctx.fs.OpenRead(path, Sharing::kReadShared, ctx.error);
  const auto size = file ? file->Size() : std::nullopt;
  if (!size) {
    if (file) *ctx.error = file->last_error();
    // Only what was opened tells a pipe or device that looks like a file
    // (a named pipe on Windows, one swapped in since the listing).
    return Failed(ctx,
                  !file && *ctx.error == kSpecialFileError ? ListResult::kSpecialFile
                                                           : ListResult::kUnreadable,
                  path);
  }
  ctx.records.Append(RecordKind::kFile, name, static_cast<std::uint32_t>(*size));
  return ListResult::kOk;
}

// Checks the folder at `path`, `depth` folders below the dropped one, lists
// it on top of the listings and appends its FolderBegin.
ListResult EnterFolder(ListContext& ctx, const std::u16string& path, std::size_t depth) {
  const std::u16string_view name = LastPathComponent(path);
  if (!IsSafeRecordName(name)) return Failed(ctx, ListResult::kUnsafeName, path);
  if (depth >= kMaxFolderDepth) return Failed(ctx, ListResult::kTooDeep, path);
  switch (ctx.listings.Push(ctx.fs, path, &ctx.directory_bytes, ctx.options.directory_limit,
                            ctx.error)) {
    case FolderListings::Listed::kOk:
      break;
    case FolderListings::Listed::kUnreadable:
      return Failed(ctx, ListResult::kUnreadable, path);
    case FolderListings::Listed::kTooLarge:
      // Refused while listing: a tree too large for one container is never
      // held whole.
      return Failed(ctx, ListResult::kDirectoryTooLarge, path);
  }
  if (ctx.listings.top_size() == 0 && !ctx.options.allow_empty_folders) {
    return Failed(ctx, ListResult::kEmptyFolder, path);
  }
  // A Linux folder can hold "a" and "A"; no Windows folder can, so a
  // container holding both could never be extracted there without one
  // replacing the other.
  ctx.listings.FindTwin();
  ctx.records.Append(RecordKind::kFolderBegin, name);
  return ListResult::kOk;
}

ListResult AddFolderRecords(ListContext& ctx, const std::u16string& top) {
  ctx.directory_bytes += DirectoryBytesOf(RecordKind::kFolderBegin, LastPathComponent(top).size()) +
                         DirectoryBytesOf(RecordKind::kFolderEnd, 0);
  ListResult result = EnterFolder(ctx, top, 0);
  if (result != ListResult::kOk) return result;
  FolderPath folder(top);
  while (ctx.listings.depth() > 0) {
    const ListedEntry* entry = ctx.listings.Next();
    if (entry == nullptr) {
      ctx.records.Append(RecordKind::kFolderEnd, {});
      ctx.listings.Pop();
      folder.Leave();
      continue;
    }
    const std::u16string child = folder.Child(entry->name);
    if (entry->twin) return Failed(ctx, ListResult::kDuplicateName, child);
    // A link to a folder is not followed: it may lead out of the dropped
    // tree or back into it, and "delete after encrypt" would then remove
    // files below it that the user never dropped. A link to a file is read
    // as that file; deleting it later removes only the link.
    if (entry->is_link && entry->is_folder) {
      return Failed(ctx, ListResult::kLinkedFolder, child);
    }
    // Refused without being opened: opening a device can do something of
    // its own, and a pipe or a device can be read for ever.
    if (entry->is_special) return Failed(ctx, ListResult::kSpecialFile, child);
    if (entry->is_folder) {
      folder.Enter(entry->name);
      result = EnterFolder(ctx, child, ctx.listings.depth());
    } else {
      result = AddFileRecord(ctx, child);
    }
    if (result != ListResult::kOk) return result;
  }
  return ListResult::kOk;
}

ListResult ListItem(ListContext& ctx, const std::u16string& path) {
  switch (ctx.fs.Kind(path)) {
    case PathKind::kMissing:
      *ctx.failed_path = path;
      // Open it anyway to learn the system's reason.
      if (!ctx.fs.OpenRead(path, Sharing::kReadShared, ctx.error) &&
          *ctx.error == kSpecialFileError) {
        return ListResult::kSpecialFile;
      }
      return ListResult::kUnreadable;
    case PathKind::kSpecial:
      *ctx.failed_path = path;
      *ctx.error = kSpecialFileError;
      return ListResult::kSpecialFile;
    case PathKind::kFolder:
      return AddFolderRecords(ctx, path);
    case PathKind::kFile:
      break;
  }
  const ListResult result = AddFileRecord(ctx, path);
  if (result == ListResult::kOk && ctx.records.directory_bytes() > ctx.options.directory_limit) {
    return Failed(ctx, ListResult::kDirectoryTooLarge, path);
  }
  return result;
}

}  // namespace

ListResult BuildRecordList(FileSystem& fs, const std::u16string& path, const ListOptions& options,
                           ContainerRecordList* records, std::u16string* failed_path,
                           SystemError* error) {
  records->clear();
  ListResult result = ListResult::kOk;
  try {
    ListContext ctx{fs, options, *records, failed_path, error, {}, 0};
    result = ListItem(ctx, path);
  } catch (const std::bad_alloc&) {
    // Below the limit but more than this machine can give: refused the
    // same way.
    *failed_path = path;
    result = ListResult::kDirectoryTooLarge;
  }
  if (result != ListResult::kOk) records->clear();
  return result;
}

}  // namespace tarnvault
