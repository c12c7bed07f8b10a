// The settings folder on POSIX systems. The product runs on Windows only;
// this half lets the settings operations run natively against real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "settings/settings_files.h"

namespace tarnvault {
namespace {

// errno is 0 only if a call failed without saying why; never report that as
// success.
std::uint32_t LastError() { return errno != 0 ? static_cast<std::uint32_t>(errno) : EIO; }

// A move-only file descriptor, closed by its destructor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Closes now; a failed close can mean written data never reached the file.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

void PrintFileError(const std::filesystem::path& path, std::uint32_t error) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(static_cast<int>(error)));
}

}  // namespace

FolderSettingsStorage::FolderSettingsStorage(std::filesystem::path folder, ErrorReporter reporter)
    : folder_(std::move(folder)),
      reporter_(reporter ? std::move(reporter) : ErrorReporter(PrintFileError)) {}

bool FolderSettingsStorage::Exists(std::string_view name) {
  struct stat status {};
  return ::stat(PathOf(name).c_str(), &status) == 0;
}

SettingsReadResult FolderSettingsStorage::Read(std::string_view name,
                                               std::span<std::uint8_t> buffer) {
  SettingsReadResult result;
  errno = 0;
  UniqueFd file(::open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    result.error = LastError();
    return result;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    result.error = LastError();
    return result;
  }
  result.file_size = static_cast<std::uint64_t>(status.st_size);
  while (result.bytes_read < buffer.size()) {
    errno = 0;
    const ssize_t got =
        ::read(file.get(), buffer.data() + result.bytes_read, buffer.size() - result.bytes_read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = LastError();
      return result;
    }
    if (got == 0) break;
    result.bytes_read += static_cast<std::size_t>(got);
  }
  return result;
}

std::uint32_t FolderSettingsStorage::Write(std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = PathOf(name);
  // The counterpart of resetting the attributes to normal: drop the hidden
  // mark and make a read-only file writable again, so that it can be replaced.
  hidden_marks_.erase(std::string(name));
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_mode & S_IWUSR) == 0) {
    ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR);
  }

  errno = 0;
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return LastError();
  std::size_t written = 0;
  while (written < bytes.size()) {
    errno = 0;
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return LastError();
    written += static_cast<std::size_t>(put);
  }
  errno = 0;
  if (!file.Close()) return LastError();
  hidden_marks_.insert(std::string(name));
  return 0;
}

void FolderSettingsStorage::ShowFileError(std::string_view name, std::uint32_t error) {
  reporter_(PathOf(name), error);
}

bool FolderSettingsStorage::IsHidden(std::string_view name) const {
  return hidden_marks_.find(name) != hidden_marks_.end();
}

}  // namespace tarnvault
