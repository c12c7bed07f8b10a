// File access on Windows. Sources are opened with shared reading, outputs
// and the container being extracted without sharing, so that nobody changes
// a file while it is read or sees one half written.
//
// An open folder reaches every name below it through the native calls of
// ntdll.dll: NtCreateFile opens a name relative to an open folder handle,
// and NtSetInformationFile renames a file into one (the same rename through
// SetFileInformationByHandle fails under Wine with ERROR_INVALID_PARAMETER).
// The DLL is part of every Windows and mapped into every process before any
// program code runs, so it is linked like the other system DLLs.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "format/file_system.h"
#include "win/handles_win.h"
#include "win/system_error_win.h"
#include "win/wide_text_win.h"

// Not declared by <winternl.h>; part of ntdll.dll since the first NT.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event,
                                               PIO_APC_ROUTINE apc_routine, PVOID apc_context,
                                               PIO_STATUS_BLOCK io_status, PVOID information,
                                               ULONG length,
                                               FILE_INFORMATION_CLASS information_class,
                                               BOOLEAN return_single_entry,
                                               PUNICODE_STRING file_name, BOOLEAN restart_scan);

namespace tarnvault {
namespace {

// A reparse point is a link when its tag stands for another name (symbolic
// link, junction, mounted folder) or is missing (0 is never a valid tag;
// Wine reports none for the host's links): on the safe side. Cloud
// placeholders and deduplicated files are plain files and folders.
bool IsLinkEntry(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// The reparse points that stand for a socket, a named pipe or a device (the
// Linux subsystem's special files): nothing Windows can read as a file.
bool IsSpecialEntry(DWORD attributes, DWORD tag) {
  constexpr DWORD kSocket = 0x80000023;  // IO_REPARSE_TAG_AF_UNIX
  constexpr DWORD kFifo = 0x80000024;    // IO_REPARSE_TAG_LX_FIFO
  constexpr DWORD kChar = 0x80000025;    // IO_REPARSE_TAG_LX_CHR
  constexpr DWORD kBlock = 0x80000026;   // IO_REPARSE_TAG_LX_BLK
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (tag == kSocket || tag == kFifo || tag == kChar || tag == kBlock);
}

// The path as Windows takes it. Past the classic limit (248 characters for
// a folder, 260 for a file) a full drive or UNC path gets the extended-length
// prefix, so deep output trees work instead of failing; the prefix turns off
// Windows' own clean-up of the path, so only paths that need none get it.
// Anything else is passed unchanged and fails with the system's error: never
// a shortened name.
std::wstring ApiPath(std::u16string_view text) {
  std::wstring path = WideText(text);
  constexpr std::size_t kClassicFolderLimit = 248;
  if (path.size() < kClassicFolderLimit || path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.find(L'/') != std::wstring::npos || path.find(L"\\.\\") != std::wstring::npos ||
      path.find(L"\\..\\") != std::wstring::npos || path.ends_with(L"\\.") ||
      path.ends_with(L"\\..")) {
    return path;
  }
  const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  if (drive) return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

SystemError LastError() { return static_cast<SystemError>(::GetLastError()); }

FileStamp StampOf(DWORD size_high, DWORD size_low, FILETIME written) {
  const std::uint64_t size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  const std::uint64_t time =
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return FileStamp{size, static_cast<std::int64_t>(time)};
}

template <typename Base>
class WinFile : public Base {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}

  long long Read(void* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(handle_.get(), buffer, want, &got, nullptr)) {
      error_ = LastError();
      return -1;
    }
    return static_cast<long long>(got);
  }

  bool Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD put = 0;
      if (!::WriteFile(handle_.get(), p, want, &put, nullptr) || put == 0) {
        error_ = LastError();
        return false;
      }
      p += put;
      size -= put;
    }
    return true;
  }

  bool Seek(std::uint64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    if (!::SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) {
      error_ = LastError();
      return false;
    }
    return true;
  }

  std::optional<std::uint64_t> Position() override {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    if (!::SetFilePointerEx(handle_.get(), zero, &at, FILE_CURRENT)) {
      error_ = LastError();
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(at.QuadPart);
  }

  std::optional<std::uint64_t> Size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.get(), &size)) {
      error_ = LastError();
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::optional<FileStamp> Stamp() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_.get(), &info)) {
      error_ = LastError();
      return std::nullopt;
    }
    return StampOf(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
  }

  SystemError last_error() const override { return error_; }

 protected:
  UniqueFileHandle handle_;
  SystemError error_ = 0;
};

// Open folders: every name below the folder a tree is written to is opened,
// made, renamed and deleted relative to an open folder handle, so a folder
// renamed away or swapped for a link part way through changes nothing.

static_assert(sizeof(wchar_t) == sizeof(char16_t));
// NtSetInformationFile takes the kernel's rename block, which the Win32
// one mirrors on x64: the flag, the folder handle at 8, the name's length
// in bytes at 16 and the name itself, not terminated, at 20.
static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) == 8);
static_assert(offsetof(FILE_RENAME_INFO, FileNameLength) == 16);
static_assert(offsetof(FILE_RENAME_INFO, FileName) == 20);

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The names below a folder are made with the access the folder itself
// grants; its own handle needs no more than to list and be examined.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The longest name any Windows file system keeps (NTFS, FAT, exFAT, ReFS).
constexpr std::size_t kMaxNameLength = 255;
// The attributes a program may set; the others describe how a file is
// stored.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A name for one entry directly inside a folder. A relative open takes a
// separator as a way into another folder, ".." as the way out and a colon
// as a stream of another file, so none of them may pass.
bool IsSingleName(std::u16string_view name) {
  constexpr std::u16string_view kRefused(u"\\/:\0", 4);
  return !name.empty() && name.size() <= kMaxNameLength && name != u"." && name != u".." &&
         name.find_first_of(kRefused) == std::u16string_view::npos;
}

DWORD ErrorOf(NTSTATUS status) { return status >= 0 ? 0 : ::RtlNtStatusToDosError(status); }

// Opens `name` directly inside the open folder `folder` (an empty name
// opens the folder again). 0 or the Win32 error; *information says what
// the open did (FILE_CREATED, FILE_OPENED).
DWORD OpenRelative(HANDLE folder, std::u16string_view name, ACCESS_MASK access, ULONG sharing,
                   ULONG disposition, ULONG options, UniqueFileHandle* opened,
                   ULONG_PTR* information = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(WideView(name).data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return ErrorOf(status);
  opened->Reset(handle);
  if (information != nullptr) *information = io.Information;
  return 0;
}

// Gives the open file `file` the name `name` in the open folder `folder`.
// 0 or the Win32 error.
DWORD RenameRelative(HANDLE file, HANDLE folder, std::u16string_view name, bool replace) {
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> block((sizeof(FILE_RENAME_INFO) + bytes + 7) / 8);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  IO_STATUS_BLOCK io{};
  return ErrorOf(::NtSetInformationFile(
      file, &io, info, static_cast<ULONG>(block.size() * sizeof(block[0])), FileRenameInformation));
}

// Deletes what an open handle stands for once the last handle to it is
// closed. 0 or the Win32 error.
DWORD Dispose(HANDLE handle) {
  FILE_DISPOSITION_INFO dispose{TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose)
             ? 0
             : ::GetLastError();
}

struct EntryFacts {
  DWORD attributes = 0;
  DWORD tag = 0;  // the reparse tag, when the attributes have one

  EntryKind kind() const {
    if (IsLinkEntry(attributes, tag)) return EntryKind::kLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
    return EntryKind::kFile;
  }
};

// What an open handle stands for: the entry itself when it was opened with
// FILE_OPEN_REPARSE_POINT.
DWORD FactsOf(HANDLE handle, EntryFacts* facts) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return ::GetLastError();
  }
  facts->attributes = info.FileAttributes;
  facts->tag = info.ReparseTag;
  return 0;
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  FileIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.stamp.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return identity;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO info{};  // times of 0 stay as they are
  attributes &= kSettableAttributes;
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != FALSE;
}

bool SameName(const WCHAR* listed, std::size_t bytes, std::u16string_view name) {
  return bytes == name.size() * sizeof(wchar_t) &&
         ::CompareStringOrdinal(listed, static_cast<int>(name.size()), WideView(name).data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// How the listing of the open folder `folder` shows `name`; empty when it
// is not listed or the folder cannot be listed. Windows opens the entry
// itself when asked to (FILE_OPEN_REPARSE_POINT), but Wine opens what a
// host's symbolic link leads to and shows the link only in listings: asking
// both keeps a link from passing for a folder anywhere.
std::optional<EntryFacts> ListedEntry(HANDLE folder, std::u16string_view name) {
  // A handle of its own: a folder handle keeps the pattern of its first
  // listing for good.
  UniqueFileHandle listing;
  if (OpenRelative(folder, u"", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE,
                   &listing) != 0) {
    return std::nullopt;
  }
  UNICODE_STRING pattern;
  pattern.Buffer = const_cast<PWSTR>(WideView(name).data());
  pattern.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  pattern.MaximumLength = pattern.Length;
  std::vector<std::uint64_t> buffer(1024);
  // The pattern may hold wildcards where a file system allows them in
  // names, so every entry it matches is compared with the name.
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                               static_cast<ULONG>(buffer.size() * sizeof(buffer[0])),
                               FileBothDirectoryInformation, FALSE, &pattern, restart);
    if (status < 0) return std::nullopt;  // no (more) entries, or no listing
    const auto* at = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(at);
      if (SameName(entry->FileName, entry->FileNameLength, name) ||
          SameName(entry->ShortName, static_cast<std::size_t>(entry->ShortNameLength), name)) {
        // A reparse point's tag stands where the extended attributes'
        // size would.
        return EntryFacts{entry->FileAttributes, entry->EaSize};
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

bool ListedAsLink(HANDLE folder, std::u16string_view name) {
  const std::optional<EntryFacts> listed = ListedEntry(folder, name);
  return listed && listed->kind() == EntryKind::kLink;
}

class WinFolder;

// A new file made exclusively under a temporary name in an open folder. It
// is renamed by its own handle into an open folder, so it goes where that
// folder is now, whatever its path leads to by then.
class WinNewFile final : public WinFile<NewFile> {
 public:
  explicit WinNewFile(HANDLE handle) : WinFile(handle) {}

  ~WinNewFile() override {
    // By its handle: the temporary name may stand for another file by now.
    if (handle_.valid()) Dispose(handle_.get());
  }

  PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                    Durability durability) override;

 private:
  PlaceResult Replace(WinFolder& folder, std::u16string_view name,
                      const std::optional<FileIdentity>& expected);
  PlaceResult PlaceCopy(WinFolder& folder, std::u16string_view name, const Placement& placement,
                        Durability durability);
  PlaceResult Renamed(DWORD error);
};

class WinFolder final : public Folder {
 public:
  WinFolder(HANDLE handle, std::u16string path) : handle_(handle), path_(std::move(path)) {}

  HANDLE handle() const { return handle_.get(); }
  const std::u16string& path() const override { return path_; }

  OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                        bool* created, SystemError* error) override {
    if (created != nullptr) *created = false;
    if (!IsSingleName(name)) return Failed(ERROR_INVALID_NAME, error);
    UniqueFileHandle opened;
    ULONG_PTR information = 0;
    const DWORD why =
        OpenRelative(handle(), name, kFolderAccess, kShareAll, create ? FILE_OPEN_IF : FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened, &information);
    if (why == ERROR_DIRECTORY) {
      // Not a folder, and not a link to one; a link to a file is a link
      // all the same.
      if (Entry(name, nullptr) == EntryKind::kLink) return OpenResult::kLink;
      if (error != nullptr) *error = ERROR_DIRECTORY;
      return OpenResult::kNotFolder;
    }
    if (why != 0) return Failed(why, error);
    EntryFacts facts;
    if (const DWORD failed = FactsOf(opened.get(), &facts); failed != 0) {
      return Failed(failed, error);
    }
    const bool made = information == FILE_CREATED;
    if (facts.kind() == EntryKind::kLink || (!made && ListedAsLink(handle(), name))) {
      return OpenResult::kLink;
    }
    *folder = std::make_unique<WinFolder>(opened.Release(), JoinPath(path_, name));
    if (created != nullptr) *created = made;
    return OpenResult::kOpened;
  }

  EntryKind Entry(std::u16string_view name, FileIdentity* identity) override {
    if (!IsSingleName(name)) return EntryKind::kMissing;
    UniqueFileHandle opened;
    const DWORD why = OpenRelative(handle(), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                   FILE_OPEN_REPARSE_POINT, &opened);
    EntryFacts facts;
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return EntryKind::kMissing;
    if (why != 0 || FactsOf(opened.get(), &facts) != 0) {
      // Something stands there that cannot be opened (a file being
      // deleted, one this user may not examine): the listing tells what,
      // and what cannot be told is nothing to replace.
      const std::optional<EntryFacts> listed = ListedEntry(handle(), name);
      return listed ? listed->kind() : EntryKind::kOther;
    }
    const EntryKind kind = facts.kind();
    if (kind == EntryKind::kFolder && ListedAsLink(handle(), name)) return EntryKind::kLink;
    // A link's own identity: the one asked about is the one replaced.
    if ((kind == EntryKind::kFile || kind == EntryKind::kLink) && identity != nullptr) {
      if (const std::optional<FileIdentity> which = IdentityOf(opened.get())) *identity = *which;
    }
    return kind;
  }

  std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override {
    // Seeded once per thread: setting up a random_device costs more than
    // creating a small file, and an extraction creates thousands.
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char16_t name[] = u"~tv00000000.tmp";
      const auto value = static_cast<std::uint32_t>(random());
      for (int digit = 0; digit < 8; ++digit) {
        name[3 + digit] = u"0123456789abcdef"[(value >> (28 - 4 * digit)) & 0xF];
      }
      UniqueFileHandle created;
      // Read as well as written: a file placed on another volume is copied.
      const DWORD why = OpenRelative(handle(), name, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                     FILE_CREATE, FILE_NON_DIRECTORY_FILE, &created);
      if (why == 0) return std::make_unique<WinNewFile>(created.Release());
      if (why != ERROR_ALREADY_EXISTS && why != ERROR_FILE_EXISTS) {
        if (error != nullptr) *error = static_cast<SystemError>(why);
        return nullptr;
      }
    }
    if (error != nullptr) *error = ERROR_FILE_EXISTS;
    return nullptr;
  }

  bool RemoveFile(std::u16string_view name, const std::optional<FileIdentity>& expected,
                  SystemError* error) override {
    if (!IsSingleName(name)) return Refused(ERROR_INVALID_NAME, error);
    UniqueFileHandle opened;
    EntryFacts facts;
    DWORD why = OpenRelative(handle(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                             FILE_OPEN_REPARSE_POINT, &opened);
    if (why == 0) why = FactsOf(opened.get(), &facts);
    if (why != 0) return Refused(why, error);
    const EntryKind kind = facts.kind();
    // What DeleteFile says of a folder.
    if (kind == EntryKind::kFolder || kind == EntryKind::kOther) {
      return Refused(ERROR_ACCESS_DENIED, error);
    }
    if (expected && (kind != EntryKind::kFile || IdentityOf(opened.get()) != expected)) {
      return Refused(ERROR_FILE_NOT_FOUND, error);
    }
    if (const DWORD failed = Dispose(opened.get()); failed != 0) return Refused(failed, error);
    return true;
  }

  bool RemoveEmptyFolder(std::u16string_view name, SystemError* error) override {
    if (!IsSingleName(name)) return Refused(ERROR_INVALID_NAME, error);
    UniqueFileHandle opened;
    EntryFacts facts;
    DWORD why = OpenRelative(handle(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened);
    if (why == 0) why = FactsOf(opened.get(), &facts);
    if (why != 0) return Refused(why, error);
    // A link is not the folder: nothing goes, not even what it leads to
    // (which Wine would have opened here).
    if (facts.kind() == EntryKind::kLink || ListedAsLink(handle(), name)) {
      return Refused(ERROR_DIRECTORY, error);
    }
    // A folder that holds anything refuses this (ERROR_DIR_NOT_EMPTY).
    if (const DWORD failed = Dispose(opened.get()); failed != 0) return Refused(failed, error);
    return true;
  }

 private:
  static OpenResult Failed(DWORD why, SystemError* error) {
    if (error != nullptr) *error = static_cast<SystemError>(why);
    return OpenResult::kFailed;
  }
  static bool Refused(DWORD why, SystemError* error) {
    if (error != nullptr) *error = static_cast<SystemError>(why);
    return false;
  }

  UniqueFileHandle handle_;
  std::u16string path_;
};

PlaceResult WinNewFile::Place(Folder& folder, std::u16string_view name, const Placement& placement,
                              Durability durability) {
  // Only a folder of this file system has a handle to rename into.
  auto* target = dynamic_cast<WinFolder*>(&folder);
  if (target == nullptr || !handle_.valid()) {
    error_ = ERROR_INVALID_PARAMETER;
    return PlaceResult::kFailed;
  }
  if (!IsSingleName(name)) {
    error_ = name.size() > kMaxNameLength ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
    return PlaceResult::kNameRefused;
  }
  if (durability == Durability::kFlushed && !::FlushFileBuffers(handle_.get())) {
    error_ = LastError();
    return PlaceResult::kFailed;
  }
  const PlaceResult result =
      placement.mode == Placement::Mode::kNew
          ? Renamed(RenameRelative(handle_.get(), target->handle(), name, false))
          : Replace(*target, name, placement.expected);
  // This file stays where it was made and goes when it is destroyed.
  if (result == PlaceResult::kFailed && error_ == ERROR_NOT_SAME_DEVICE) {
    return PlaceCopy(*target, name, placement, durability);
  }
  if (result == PlaceResult::kPlaced && !handle_.Close()) {
    error_ = LastError();
    return PlaceResult::kFailed;
  }
  return result;
}

PlaceResult WinNewFile::Renamed(DWORD error) {
  error_ = static_cast<SystemError>(error);
  switch (error) {
    case 0:
      return PlaceResult::kPlaced;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return PlaceResult::kExists;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return PlaceResult::kNameRefused;
    default:
      return PlaceResult::kFailed;
  }
}

PlaceResult WinNewFile::Replace(WinFolder& folder, std::u16string_view name,
                                const std::optional<FileIdentity>& expected) {
  // The entry in the way itself, never what a link leads to; a read-only
  // or hidden file's attributes are reset through this handle.
  UniqueFileHandle existing;
  DWORD why = OpenRelative(folder.handle(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, &existing);
  if (why == ERROR_ACCESS_DENIED) {
    why = OpenRelative(folder.handle(), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                       FILE_OPEN_REPARSE_POINT, &existing);
  }
  // Nothing there any more: nothing that turns up meanwhile is replaced.
  if (why == ERROR_FILE_NOT_FOUND) {
    return Renamed(RenameRelative(handle_.get(), folder.handle(), name, false));
  }
  EntryFacts facts;
  if (why == 0) why = FactsOf(existing.get(), &facts);
  if (why != 0) {
    error_ = static_cast<SystemError>(why);
    return PlaceResult::kFailed;
  }
  const EntryKind kind = facts.kind();
  const std::optional<FileIdentity> identity = kind == EntryKind::kFile || kind == EntryKind::kLink
                                                   ? IdentityOf(existing.get())
                                                   : std::nullopt;
  if (kind == EntryKind::kFolder || kind == EntryKind::kOther ||
      (expected && (!identity || *identity != *expected))) {
    error_ = ERROR_ALREADY_EXISTS;
    return PlaceResult::kExists;
  }
  // Windows replaces no read-only file; a hidden one goes the same way.
  constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  const bool reset = kind == EntryKind::kFile && (facts.attributes & kInTheWay) != 0;
  if (reset && !SetAttributes(existing.get(), facts.attributes & ~kInTheWay)) {
    error_ = LastError();
    return PlaceResult::kFailed;
  }
  // Windows replaces no file that is open, through this handle included.
  existing.Close();
  const PlaceResult result = Renamed(RenameRelative(handle_.get(), folder.handle(), name, true));
  if (result != PlaceResult::kPlaced && reset) {
    // The file kept its place: it gets its attributes back, if it is still
    // the one that lost them. The failure to report is the replacement's.
    UniqueFileHandle again;
    if (OpenRelative(folder.handle(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                     FILE_OPEN, FILE_OPEN_REPARSE_POINT, &again) == 0 &&
        IdentityOf(again.get()) == identity) {
      SetAttributes(again.get(), facts.attributes);
    }
  }
  return result;
}

// The folder lies on another volume than the one this file was made on: its
// bytes are copied into a temporary of that folder, which goes in place
// instead.
PlaceResult WinNewFile::PlaceCopy(WinFolder& folder, std::u16string_view name,
                                  const Placement& placement, Durability durability) {
  SystemError error = 0;
  const std::unique_ptr<NewFile> copy = folder.CreateTemporary(&error);
  if (!copy) {
    error_ = error;
    return PlaceResult::kNameRefused;
  }
  if (!Seek(0)) return PlaceResult::kFailed;
  std::vector<std::uint8_t> buffer(256 * 1024);
  const ScopedWipe wipe(buffer);
  for (;;) {
    const long long got = Read(buffer.data(), buffer.size());
    if (got < 0) return PlaceResult::kFailed;
    if (got == 0) break;
    if (!copy->Write(buffer.data(), static_cast<std::size_t>(got))) {
      error_ = copy->last_error();
      return PlaceResult::kFailed;
    }
  }
  const PlaceResult result = copy->Place(folder, name, placement, durability);
  error_ = copy->last_error();
  return result;
}

class WinFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    DWORD share = 0;
    switch (sharing) {
      case Sharing::kShared:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
      case Sharing::kReadShared:
        share = FILE_SHARE_READ;
        break;
      case Sharing::kExclusive:
        share = 0;
        break;
    }
    HANDLE handle =
        ::CreateFileW(ApiPath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (error != nullptr) *error = LastError();
      return nullptr;
    }
    auto file = std::make_unique<WinFile<File>>(handle);
    // A device or a named pipe opens like a file (a client of the pipe
    // connects, which does not wait), but a read could wait for ever.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      if (error != nullptr) *error = kSpecialFileError;
      return nullptr;
    }
    return file;
  }

  SystemError NameError(std::u16string_view name) override {
    if (name.size() > kMaxNameLength) return ERROR_FILENAME_EXCED_RANGE;
    return IsSingleName(name) ? 0 : ERROR_INVALID_NAME;
  }

  std::unique_ptr<Folder> OpenFolder(const std::u16string& path, SystemError* error) override {
    // Through any link in the path: where it leads was the user's choice.
    // No path at all is the current folder, as for a relative file name.
    UniqueFileHandle folder(::CreateFileW(path.empty() ? L"." : ApiPath(path).c_str(),
                                          kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD why = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &info)) {
      why = ::GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      why = ERROR_DIRECTORY;
    }
    if (why != 0) {
      if (error != nullptr) *error = static_cast<SystemError>(why);
      return nullptr;
    }
    return std::make_unique<WinFolder>(folder.Release(), path);
  }

  PathKind Kind(const std::u16string& path) override {
    const std::wstring wide = ApiPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      WIN32_FIND_DATAW data{};
      UniqueFindHandle find(::FindFirstFileW(wide.c_str(), &data));
      if (find.valid() && IsSpecialEntry(data.dwFileAttributes, data.dwReserved0)) {
        return PathKind::kSpecial;
      }
    }
    return PathKind::kFile;
  }

  std::optional<FileStamp> Stamp(const std::u16string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ApiPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return std::nullopt;
    }
    return StampOf(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  }

  bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                  SystemError* error) override {
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(::FindFirstFileW(ApiPath(JoinPath(path, u"*.*")).c_str(), &data));
    if (!find.valid()) {
      const DWORD why = ::GetLastError();
      if (why == ERROR_FILE_NOT_FOUND) return true;
      if (error != nullptr) *error = static_cast<SystemError>(why);
      return false;
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!sink({U16Text(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                 IsLinkEntry(data.dwFileAttributes, data.dwReserved0),
                 IsSpecialEntry(data.dwFileAttributes, data.dwReserved0)})) {
        return true;
      }
    } while (::FindNextFileW(find.get(), &data));
    const DWORD why = ::GetLastError();
    if (why != ERROR_NO_MORE_FILES) {
      if (error != nullptr) *error = static_cast<SystemError>(why);
      return false;
    }
    return true;
  }

  std::u16string ErrorText(SystemError error) override {
    std::u16string out = SystemErrorText(static_cast<DWORD>(error));
    while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) {
      out.pop_back();
    }
    if (out.empty()) {
      wchar_t code[32];
      std::swprintf(code, 32, L"error %lu", static_cast<unsigned long>(error));
      out = U16Text(code);
    }
    return out;
  }
};

}  // namespace

const SystemError kSpecialFileError = ERROR_BAD_FILE_TYPE;

FileSystem& NativeFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace tarnvault
