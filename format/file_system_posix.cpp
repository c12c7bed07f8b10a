// File access for the command line and the native tests. Paths arrive as
// UTF-16 and are converted to UTF-8 here; sharing modes have no POSIX
// counterpart and are ignored.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "format/file_system.h"
#include "format/folder_listing_posix.h"

namespace tarnvault {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

std::string ToNative(const std::u16string& path, bool* ok) { return Utf16ToUtf8(path, ok); }

FileStamp StampOf(const struct stat& st) {
  const std::int64_t nanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds};
}

// A temporary name that nothing else has in a folder: "~tv" and eight hex
// digits. `make` tries one name and returns errno (0 on success); the names
// are tried until one is free.
template <typename Make>
int WithFreeTemporaryName(std::string* temp, Make make) {
  // Seeded once per thread: setting up a random_device costs more than
  // creating a small file, and an extraction creates thousands.
  thread_local std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~tv%08x.tmp", static_cast<unsigned>(random()));
    *temp = name;
    const int error = make(*temp);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Holds back, on this thread, the signals that ask a process to end while
// a file goes in place, and lets them through afterwards: a process that
// ends on one (vqt after its second Ctrl+C, or a handler that was reset)
// then leaves the old file or the complete new one under the final name, and
// no temporary name beside it. A signal sent to the process may still be
// taken by another thread that does not hold it back.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t end{};
    sigemptyset(&end);
    sigaddset(&end, SIGINT);
    sigaddset(&end, SIGTERM);
    sigaddset(&end, SIGHUP);
    held_ = ::pthread_sigmask(SIG_BLOCK, &end, &before_) == 0;
  }
  ~EndSignalsHeld() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

#ifdef O_TMPFILE
// Gives the open file `fd`, which has no name, the name `name` in the
// folder `folder` (errno, or 0). Recent kernels link an open file directly;
// older ones refuse that with ENOENT (unless the process may search every
// folder), and the way through its /proc entry is taken, from then on.
int LinkUnnamed(int fd, int folder, const char* name) {
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  direct.store(false, std::memory_order_relaxed);
  return 0;
}

// Whether unnamed files can ever get a name here: without /proc (a bare
// container) an older kernel could never link one.
bool CanLinkUnnamed() {
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  return can_link;
}
#endif

template <typename Base>
class PosixFile : public Base {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  long long Read(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) {
        error_ = errno;
        return -1;
      }
    }
  }

  bool Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Seek(std::uint64_t position) override {
    if (::lseek(fd_.get(), static_cast<off_t>(position), SEEK_SET) < 0) {
      error_ = errno;
      return false;
    }
    return true;
  }

  std::optional<std::uint64_t> Position() override {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) {
      error_ = errno;
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(at);
  }

  std::optional<std::uint64_t> Size() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
      error_ = errno;
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::optional<FileStamp> Stamp() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
      error_ = errno;
      return std::nullopt;
    }
    return StampOf(st);
  }

  SystemError last_error() const override { return error_; }

 protected:
  FileDescriptor fd_;
  SystemError error_ = 0;
};

// One name inside an open folder, as the system takes it: a single
// component. 0, or the errno that tells why it cannot be one (a name that
// is not valid UTF-16 has no UTF-8 form).
int NativeName(std::u16string_view name, std::string* native) {
  bool ok = false;
  *native = Utf16ToUtf8(name, &ok);
  if (!ok) return EILSEQ;
  if (native->empty() || *native == "." || *native == ".." ||
      native->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return EINVAL;
  }
  return 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  const std::int64_t nanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds}};
}

// What stands at `name` in `folder`, not following a link. A name that
// cannot be examined counts as something that must not be replaced.
EntryKind EntryAt(int folder, const char* name, struct stat* st) {
  if (::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Nothing can stand at a name too long for the folder.
    return errno == ENOENT || errno == ENAMETOOLONG ? EntryKind::kMissing : EntryKind::kOther;
  }
  if (S_ISLNK(st->st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st->st_mode)) return EntryKind::kFolder;
  if (S_ISREG(st->st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

// Errors of making a new entry in a folder that say the folder, or the name,
// cannot take it at all, as opposed to a failure of this one attempt.
bool RefusesName(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EILSEQ || error == EINVAL || error == ENOENT || error == EDQUOT ||
         error == ENOSPC || error == EMLINK;
}

class PosixFolder;

// A new file of an output tree: one with a temporary name in the folder
// `folder_` (a descriptor of its own), or, with no temporary name, one
// made with O_TMPFILE that has no name at all until it is placed, so that a
// crash leaves nothing behind.
class PosixNewFile final : public PosixFile<NewFile> {
 public:
  PosixNewFile(int fd, int folder, std::string temp)
      : PosixFile(fd), folder_(folder), temp_(std::move(temp)) {}

  ~PosixNewFile() override {
    if (!temp_.empty()) {
      fd_.Close();
      ::unlinkat(folder_.get(), temp_.c_str(), 0);
    }
  }

  PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                    Durability durability) override;

 private:
  // One attempt at the final name, as errno: 0 when placed, EEXIST where
  // a name is taken, EXDEV from another file system. *naming: the failure
  // came from making a new entry in the folder (rather than from moving
  // this file's own temporary name).
  int LinkNew(int folder, const char* name, bool* naming);
  int Replace(int folder, const char* name, const struct stat* existing, bool* naming);
  PlaceResult CopyTo(Folder& folder, std::u16string_view name, const Placement& placement,
                     Durability durability);
  // A failed attempt at making the final name: kNameRefused or kFailed.
  PlaceResult NameFailure(int error) {
    error_ = error;
    return RefusesName(error) ? PlaceResult::kNameRefused : PlaceResult::kFailed;
  }
  // The file now has its final name: nothing is removed when it goes.
  void Placed() { temp_.clear(); }

  FileDescriptor folder_;
  std::string temp_;
  bool synced_ = false;
};

class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, std::u16string path) : fd_(fd), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  const std::u16string& path() const override { return path_; }

  OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                        bool* created, SystemError* error) override {
    *created = false;
    std::string native;
    if (const int bad = NativeName(name, &native); bad != 0) {
      *error = bad;
      return OpenResult::kFailed;
    }
    if (create) {
      if (::mkdirat(fd(), native.c_str(), 0777) == 0) {
        *created = true;
      } else if (errno != EEXIST) {
        *error = errno;
        return OpenResult::kFailed;
      }
    }
    // O_NOFOLLOW: whatever stands at the name now is what is opened, and a
    // link put there since the folder was made is refused, not followed.
    const int child =
        ::openat(fd(), native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      const int why = errno;
      struct stat st {};
      const EntryKind kind = EntryAt(fd(), native.c_str(), &st);
      if (kind == EntryKind::kLink) return OpenResult::kLink;
      if (kind == EntryKind::kFile || kind == EntryKind::kOther) {
        *error = ENOTDIR;
        return OpenResult::kNotFolder;
      }
      *error = why;
      return OpenResult::kFailed;
    }
    *folder = std::make_unique<PosixFolder>(child, JoinPath(path_, name));
    return OpenResult::kOpened;
  }

  EntryKind Entry(std::u16string_view name, FileIdentity* identity) override {
    std::string native;
    // A name the system cannot take cannot stand there either.
    if (NativeName(name, &native) != 0) return EntryKind::kMissing;
    struct stat st {};
    const EntryKind kind = EntryAt(fd(), native.c_str(), &st);
    if (identity != nullptr && (kind == EntryKind::kFile || kind == EntryKind::kLink)) {
      *identity = IdentityOf(st);
    }
    return kind;
  }

  std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override {
    std::string temp;
    int fd = -1;
    const int failed = WithFreeTemporaryName(&temp, [&](const std::string& name) {
      fd = ::openat(this->fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0600);
      return fd >= 0 ? 0 : errno;
    });
    if (failed != 0) {
      *error = failed;
      return nullptr;
    }
    const int own = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      *error = errno;
      ::close(fd);
      ::unlinkat(this->fd(), temp.c_str(), 0);
      return nullptr;
    }
    return std::make_unique<PosixNewFile>(fd, own, std::move(temp));
  }

  std::unique_ptr<NewFile> CreateUnnamed() override {
#ifdef O_TMPFILE
    if (!CanLinkUnnamed()) return nullptr;
    const int fd = ::openat(fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixNewFile>(fd, -1, std::string());
#else
    return nullptr;
#endif
  }

  bool RemoveFile(std::u16string_view name, const std::optional<FileIdentity>& expected,
                  SystemError* error) override {
    std::string native;
    if (const int bad = NativeName(name, &native); bad != 0) {
      *error = bad;
      return false;
    }
    struct stat st {};
    const EntryKind kind = EntryAt(fd(), native.c_str(), &st);
    if (kind == EntryKind::kMissing || (expected && IdentityOf(st) != *expected)) {
      *error = ENOENT;
      return false;
    }
    if (kind == EntryKind::kFolder) {
      *error = EISDIR;
      return false;
    }
    if (::unlinkat(fd(), native.c_str(), 0) != 0) {
      *error = errno;
      return false;
    }
    return true;
  }

  bool RemoveEmptyFolder(std::u16string_view name, SystemError* error) override {
    std::string native;
    if (const int bad = NativeName(name, &native); bad != 0) {
      *error = bad;
      return false;
    }
    if (::unlinkat(fd(), native.c_str(), AT_REMOVEDIR) != 0) {
      *error = errno;
      return false;
    }
    return true;
  }

 private:
  FileDescriptor fd_;
  std::u16string path_;
};

PlaceResult PosixNewFile::Place(Folder& folder, std::u16string_view name,
                                const Placement& placement, Durability durability) {
  auto* target = dynamic_cast<PosixFolder*>(&folder);
  if (target == nullptr) {
    error_ = EINVAL;
    return PlaceResult::kFailed;
  }
  std::string native;
  if (const int bad = NativeName(name, &native); bad != 0) return NameFailure(bad);
  if (durability == Durability::kFlushed && !synced_) {
    if (::fsync(fd_.get()) != 0) {
      error_ = errno;
      return PlaceResult::kFailed;
    }
    synced_ = true;
  }
  const int dir = target->fd();
  bool naming = false;
  int error = 0;
  // The old file or the whole new one under the name, never neither, nor
  // a temporary name left beside it, whatever signal comes meanwhile.
  std::optional<EndSignalsHeld> held(std::in_place);
  struct stat existing {};
  const EntryKind kind = placement.mode == Placement::Mode::kNew
                             ? EntryKind::kMissing
                             : EntryAt(dir, native.c_str(), &existing);
  switch (kind) {
    case EntryKind::kFolder:
    case EntryKind::kOther:
      error_ = kind == EntryKind::kFolder ? EISDIR : EEXIST;
      return PlaceResult::kExists;
    case EntryKind::kMissing:
      // Also a file seen before and gone since: nothing is replaced then,
      // and nothing that appears meanwhile is either.
      error = LinkNew(dir, native.c_str(), &naming);
      break;
    case EntryKind::kFile:
    case EntryKind::kLink:
      if (placement.expected && IdentityOf(existing) != *placement.expected) {
        error_ = EEXIST;
        return PlaceResult::kExists;
      }
      error = Replace(dir, native.c_str(), kind == EntryKind::kFile ? &existing : nullptr, &naming);
      break;
  }
  if (error == EEXIST) {
    error_ = EEXIST;
    return PlaceResult::kExists;
  }
  held.reset();
  // Made on another file system than the folder's: copied there.
  if (error == EXDEV) return CopyTo(folder, name, placement, durability);
  if (error != 0) {
    if (naming) return NameFailure(error);
    error_ = error;
    return PlaceResult::kFailed;
  }
  Placed();
  // The new name is only safe from a crash once its folder is on disk.
  if (durability == Durability::kFlushed && ::fsync(dir) != 0) {
    error_ = errno;
    return PlaceResult::kFailed;
  }
  return PlaceResult::kPlaced;
}

int PosixNewFile::LinkNew(int folder, const char* name, bool* naming) {
  *naming = true;
#ifdef O_TMPFILE
  if (temp_.empty()) return LinkUnnamed(fd_.get(), folder, name);
#endif
  if (::renameat2(folder_.get(), temp_.c_str(), folder, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system that cannot rename without replacing: a second link
  // fails just as surely where a name is taken.
  if (::linkat(folder_.get(), temp_.c_str(), folder, name, 0) == 0) {
    ::unlinkat(folder_.get(), temp_.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // Nor any links (FAT): the one way left is to look first.
  struct stat st {};
  if (EntryAt(folder, name, &st) != EntryKind::kMissing) return EEXIST;
  *naming = false;
  return ::renameat(folder_.get(), temp_.c_str(), folder, name) == 0 ? 0 : errno;
}

int PosixNewFile::Replace(int folder, const char* name, const struct stat* existing, bool* naming) {
  *naming = false;
  // A file that is replaced keeps its permission bits.
  if (existing != nullptr && ::fchmod(fd_.get(), existing->st_mode & 07777) != 0) return errno;
  if (!temp_.empty()) {
    return ::renameat(folder_.get(), temp_.c_str(), folder, name) == 0 ? 0 : errno;
  }
#ifdef O_TMPFILE
  // Without a name, the file gets a temporary one beside the final name,
  // which then replaces the file there in one step.
  std::string temp;
  const int linked = WithFreeTemporaryName(&temp, [&](const std::string& candidate) {
    return LinkUnnamed(fd_.get(), folder, candidate.c_str());
  });
  if (linked != 0) {
    *naming = true;
    return linked;
  }
  if (::renameat(folder, temp.c_str(), folder, name) != 0) {
    const int why = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    return why;
  }
  return 0;
#else
  return EINVAL;
#endif
}

PlaceResult PosixNewFile::CopyTo(Folder& folder, std::u16string_view name,
                                 const Placement& placement, Durability durability) {
  SystemError error = 0;
  std::unique_ptr<NewFile> copy = folder.CreateTemporary(&error);
  if (!copy) return NameFailure(error);
  std::vector<char> buffer(256 * 1024);
  const ScopedWipe wipe(buffer);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return PlaceResult::kFailed;
    }
    if (n == 0) break;
    if (!copy->Write(buffer.data(), static_cast<std::size_t>(n))) {
      error_ = copy->last_error();
      return PlaceResult::kFailed;
    }
    at += n;
  }
  const PlaceResult placed = copy->Place(folder, name, placement, durability);
  if (placed != PlaceResult::kPlaced) error_ = copy->last_error();
  return placed;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing, SystemError* error) override {
    bool ok = false;
    const std::string native = ToNative(path, &ok);
    if (!ok) return Fail(error, EILSEQ);
    // Without O_NONBLOCK a pipe's open waits for a writer that may never
    // come; without O_NOCTTY a terminal could become ours.
    FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return Fail(error, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Fail(error, errno);
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    if (!S_ISREG(st.st_mode)) return Fail(error, kSpecialFileError);
    // Reads of a plain file never wait anyway; the descriptor is made an
    // ordinary blocking one again all the same.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return Fail(error, errno);
    }
    return std::make_unique<PosixFile<File>>(fd.Release());
  }

  SystemError NameError(std::u16string_view name) override {
    std::string native;
    if (const int bad = NativeName(name, &native); bad != 0) return bad;
    // NAME_MAX counts bytes, and a name of 255 units can take three times
    // as many in UTF-8.
    return native.size() > NAME_MAX ? ENAMETOOLONG : 0;
  }

  std::unique_ptr<Folder> OpenFolder(const std::u16string& path, SystemError* error) override {
    bool ok = false;
    const std::string native = ToNative(path, &ok);
    if (!ok) return Fail<Folder>(error, EILSEQ);
    // The folder itself may be reached through links: where it leads was
    // the user's choice. Below it, nothing is.
    const int fd =
        ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail<Folder>(error, errno);
    return std::make_unique<PosixFolder>(fd, path);
  }

  PathKind Kind(const std::u16string& path) override {
    bool ok = false;
    const std::string native = ToNative(path, &ok);
    struct stat st {};
    if (!ok || ::stat(native.c_str(), &st) != 0) return PathKind::kMissing;
    if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
    return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kSpecial;
  }

  std::optional<FileStamp> Stamp(const std::u16string& path) override {
    bool ok = false;
    const std::string native = ToNative(path, &ok);
    struct stat st {};
    if (!ok || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return StampOf(st);
  }

  bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                  SystemError* error) override {
    bool ok = false;
    const std::string native = ToNative(path, &ok);
    if (!ok) {
      *error = EILSEQ;
      return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), ::closedir);
    if (!dir) {
      *error = errno;
      return false;
    }
    return ReadFolderEntries(dir.get(), ::readdir, sink, error);
  }

  std::u16string ErrorText(SystemError error) override { return Utf8ToUtf16(std::strerror(error)); }

 private:
  static bool Failed(SystemError* error, int code) {
    if (error != nullptr) *error = code;
    return false;
  }

  template <typename T = File>
  static std::unique_ptr<T> Fail(SystemError* error, int code) {
    if (error != nullptr) *error = code;
    return nullptr;
  }
};

}  // namespace

bool ReadFolderEntries(DIR* folder, const std::function<dirent*(DIR*)>& next,
                       const FolderEntrySink& sink, SystemError* error) {
  for (;;) {
    // readdir() says "no more" and "failed" with the same null; only errno
    // tells a listing cut short from a complete one.
    errno = 0;
    const dirent* entry = next(folder);
    if (entry == nullptr) {
      if (errno == 0) return true;
      *error = errno;
      return false;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *error = errno;
      return false;
    }
    const bool is_link = S_ISLNK(st.st_mode);
    // A link counts as what it points at; one that leads nowhere as a file,
    // which then cannot be opened.
    if (is_link) {
      struct stat target {};
      if (::fstatat(::dirfd(folder), entry->d_name, &target, 0) == 0) st = target;
    }
    const bool is_folder = S_ISDIR(st.st_mode);
    const bool is_special = !is_folder && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    bool ok = false;
    std::u16string wide = Utf8ToUtf16(name, &ok);
    if (!ok) {
      *error = EILSEQ;
      return false;
    }
    if (!sink({std::move(wide), is_folder, is_link, is_special})) return true;
  }
}

const SystemError kSpecialFileError = ENODEV;

FileSystem& NativeFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace tarnvault
