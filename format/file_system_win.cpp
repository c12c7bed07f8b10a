// File access on Windows. Sources are opened with shared reading, outputs
// and the container being extracted without sharing, so that nobody changes
// a file while it is read or sees one half written.
#include <windows.h>

#include <cstdio>
#include <random>

#include "format/file_system.h"
#include "format/text.h"

namespace tarnvault {
namespace {

// The path as Windows takes it. Past the classic limit (248 characters for
// a folder, 260 for a file) a full drive or UNC path gets the extended-length
// prefix, so deep output trees work instead of failing; the prefix turns off
// Windows' own clean-up of the path, so only paths that need none get it.
// Anything else is passed unchanged and fails with the system's error: never
// a shortened name.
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

std::wstring Wide(const std::u16string& text) {
  std::wstring path(text.begin(), text.end());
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

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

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
  Handle handle_;
  SystemError error_ = 0;
};

class WinPendingFile final : public WinFile<PendingFile> {
 public:
  WinPendingFile(HANDLE handle, std::wstring temp, std::u16string final_path)
      : WinFile(handle), temp_(std::move(temp)), final_path_(std::move(final_path)) {}

  ~WinPendingFile() override {
    if (!committed_) {
      handle_.Close();
      ::DeleteFileW(temp_.c_str());
    }
  }

  bool Commit(Durability durability) override {
    if (durability == Durability::kFlushed && !::FlushFileBuffers(handle_.get())) {
      error_ = LastError();
      return false;
    }
    if (!handle_.Close()) {
      error_ = LastError();
      return false;
    }
    const std::wstring target = Wide(final_path_);
    // A read-only or hidden file in the way is replaced like any other; if
    // the replacement fails, it keeps the attributes it had.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool reset = attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) != 0;
    if (reset) ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (durability == Durability::kFlushed) flags |= MOVEFILE_WRITE_THROUGH;
    if (!::MoveFileExW(temp_.c_str(), target.c_str(), flags)) {
      error_ = LastError();
      if (reset) ::SetFileAttributesW(target.c_str(), attributes);
      return false;
    }
    committed_ = true;
    return true;
  }

  const std::u16string& final_path() const override { return final_path_; }

 private:
  std::wstring temp_;
  std::u16string final_path_;
  bool committed_ = false;
};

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
    HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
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

  std::unique_ptr<PendingFile> CreatePending(const std::u16string& final_path,
                                             SystemError* error) override {
    const std::u16string folder(ParentPath(final_path));
    // Seeded once per thread: setting up a random_device costs more than
    // creating a small file, and an extraction creates thousands.
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
      wchar_t name[32];
      std::swprintf(name, 32, L"~tv%08x.tmp", static_cast<unsigned>(random()));
      const std::u16string temp16 =
          JoinPath(folder, std::u16string(name, name + std::wcslen(name)));
      std::wstring temp = Wide(temp16);
      HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        return std::make_unique<WinPendingFile>(handle, std::move(temp), final_path);
      }
      const DWORD why = ::GetLastError();
      if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) {
        if (error != nullptr) *error = static_cast<SystemError>(why);
        return nullptr;
      }
    }
    if (error != nullptr) *error = ERROR_FILE_EXISTS;
    return nullptr;
  }

  PathKind Kind(const std::u16string& path) override {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      WIN32_FIND_DATAW data{};
      FindHandle find(::FindFirstFileW(wide.c_str(), &data));
      if (find.get() != INVALID_HANDLE_VALUE &&
          IsSpecialEntry(data.dwFileAttributes, data.dwReserved0)) {
        return PathKind::kSpecial;
      }
    }
    return PathKind::kFile;
  }

  bool IsLink(const std::u16string& path) override {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return false;
    }
    // The reparse tag comes with the find data; one that cannot be read
    // counts as a link.
    WIN32_FIND_DATAW data{};
    FindHandle find(::FindFirstFileW(wide.c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) return true;
    return IsLinkEntry(data.dwFileAttributes, data.dwReserved0);
  }

  std::optional<FileStamp> Stamp(const std::u16string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return std::nullopt;
    }
    return StampOf(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  }

  bool RemoveFile(const std::u16string& path, SystemError* error) override {
    if (::DeleteFileW(Wide(path).c_str())) return true;
    if (error != nullptr) *error = LastError();
    return false;
  }

  bool RemoveEmptyFolder(const std::u16string& path, SystemError* error) override {
    // RemoveDirectoryW refuses a folder that holds anything.
    if (::RemoveDirectoryW(Wide(path).c_str())) return true;
    if (error != nullptr) *error = LastError();
    return false;
  }

  bool CreateFolder(const std::u16string& path, SystemError* error) override {
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    if (error != nullptr) *error = LastError();
    return false;
  }

  std::optional<std::vector<FolderEntry>> ListFolder(const std::u16string& path,
                                                     SystemError* error) override {
    WIN32_FIND_DATAW data{};
    FindHandle find(::FindFirstFileW(Wide(JoinPath(path, u"*.*")).c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) {
      const DWORD why = ::GetLastError();
      if (why == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
      if (error != nullptr) *error = static_cast<SystemError>(why);
      return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({std::u16string(name.begin(), name.end()),
                         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         IsLinkEntry(data.dwFileAttributes, data.dwReserved0),
                         IsSpecialEntry(data.dwFileAttributes, data.dwReserved0)});
    } while (::FindNextFileW(find.get(), &data));
    const DWORD why = ::GetLastError();
    if (why != ERROR_NO_MORE_FILES) {
      if (error != nullptr) *error = static_cast<SystemError>(why);
      return std::nullopt;
    }
    return entries;
  }

  std::u16string ErrorText(SystemError error) override {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string out;
    if (length > 0 && text != nullptr) {
      out.assign(text, text + length);
      while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) {
        out.pop_back();
      }
    }
    if (text != nullptr) ::LocalFree(text);
    if (out.empty()) {
      wchar_t code[32];
      std::swprintf(code, 32, L"error %lu", static_cast<unsigned long>(error));
      out.assign(code, code + std::wcslen(code));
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
