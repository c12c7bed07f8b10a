// What an encryption reads: plain files and folders only. A named pipe, a
// device or a socket is refused by name before anything reads from it (a
// pipe waits for a writer that never comes, /dev/zero never ends).
//
// A test of something that could hang runs it where a timeout inside the
// test ends it: a child process with an alarm (POSIX), or a thread whose
// pipe is closed under it (Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "format/container.h"
#include "format/text.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::U16;
using testing::WriteText;

// Notes every path that is opened for reading.
class OpenRecordingFileSystem : public testing::ForwardingFileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    opened.push_back(path);
    return ForwardingFileSystem::OpenRead(path, sharing, error);
  }
  std::vector<std::u16string> opened;
};

#ifndef _WIN32

constexpr unsigned kPatience = 30;  // seconds; a refusal takes milliseconds

bool MakeFifo(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool MakeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return false;
  std::copy(name.begin(), name.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket file stays
  return bound;
}

TEST(SpecialFiles, AreRefusedByNameBeforeAnythingOpensThem) {
  ScratchFolder dir;
  fs::create_directories(dir / "pipes");
  WriteText(dir / "pipes" / "a.txt", "a");
  ASSERT_TRUE(MakeFifo(dir / "pipes" / "fifo"));
  fs::create_directories(dir / "zeros" / "sub");
  WriteText(dir / "zeros" / "sub" / "b.txt", "b");
  fs::create_symlink("/dev/zero", dir / "zeros" / "sub" / "zero");
  fs::create_directories(dir / "sockets");
  ASSERT_TRUE(MakeSocket(dir / "sockets" / "sock"));
  fs::create_symlink("/dev/zero", dir / "zero-link");

  struct Case {
    const char* what;
    fs::path dropped;
    fs::path refused;
  };
  const Case kCases[] = {
      {"a named pipe in a folder", dir / "pipes", dir / "pipes" / "fifo"},
      {"a link to /dev/zero deeper in a folder", dir / "zeros", dir / "zeros" / "sub" / "zero"},
      {"a socket in a folder", dir / "sockets", dir / "sockets" / "sock"},
      {"a named pipe dropped itself", dir / "pipes" / "fifo", dir / "pipes" / "fifo"},
      {"a link to /dev/zero dropped itself", dir / "zero-link", dir / "zero-link"},
      {"a device dropped itself", "/dev/null", "/dev/null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<int> status = testing::RunWithin(kPatience, [&] {
      OpenRecordingFileSystem recording;
      std::vector<ContainerRecord> records;
      std::u16string failed;
      SystemError error = 0;
      if (BuildRecordList(recording, U16(c.dropped), ListOptions{}, &records, &failed, &error) !=
          ListResult::kSpecialFile) {
        return 1;
      }
      if (failed != U16(c.refused)) return 2;
      for (const std::u16string& opened : recording.opened) {
        if (opened == U16(c.refused)) return 3;
      }
      return 0;
    });
    ASSERT_TRUE(status.has_value()) << "listing hung";
    EXPECT_EQ(*status, 0) << "1: not refused as special, 2: another name, 3: opened first";
  }
}

#else

TEST(SpecialFiles, APipeOrADeviceIsRefusedByNameOnTheOpenedHandle) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\tarnvault-source-test-" + std::to_wstring(::GetCurrentProcessId());
  testing::PipeServer server(pipe);
  ASSERT_TRUE(server.ok());
  for (const std::wstring& path : {pipe, std::wstring(L"\\\\.\\NUL")}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const std::u16string dropped(path.begin(), path.end());
    std::u16string failed;
    auto listing = std::async(std::launch::async, [&] {
      std::vector<ContainerRecord> records;
      SystemError error = 0;
      return BuildRecordList(NativeFileSystem(), dropped, ListOptions{}, &records, &failed, &error);
    });
    if (listing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "listing hung";
      server.Close();  // a read waiting on the pipe ends
    }
    EXPECT_EQ(listing.get(), ListResult::kSpecialFile);
    EXPECT_EQ(failed, dropped);
  }
}

// Under Wine the host's link to /dev/zero lists as a plain file; the opened
// handle tells.
TEST(SpecialFiles, ALinkToADeviceInAFolderIsRefusedByName) {
  if (!testing::UnderWine()) GTEST_SKIP() << "needs a host link to /dev/zero";
  ScratchFolder dir;
  fs::create_directories(dir / "T");
  WriteText(dir / "T" / "a.txt", "a");
  // Wine lists the link but reports no attributes for it, which MakeLink
  // takes for a failure.
  testing::MakeLink(dir / "T" / "zero", "Z:\\dev\\zero");
  SystemError listing_error = 0;
  const auto entries = NativeFileSystem().ListFolder(U16(dir / "T"), &listing_error);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u) << "no link made";
  std::vector<ContainerRecord> records;
  std::u16string failed;
  SystemError error = 0;
  EXPECT_EQ(
      BuildRecordList(NativeFileSystem(), U16(dir / "T"), ListOptions{}, &records, &failed, &error),
      ListResult::kSpecialFile);
  EXPECT_EQ(failed, U16(dir / "T" / "zero"));
}

#endif

}  // namespace
}  // namespace tarnvault
