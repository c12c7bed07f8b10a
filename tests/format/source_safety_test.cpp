// What an encryption reads: plain files and folders only, and a file only
// as long as it stays as it was. A named pipe, a device or a socket is
// refused by name before anything reads from it (a pipe waits for a writer
// that never comes, /dev/zero never ends); a file cut short, grown or
// rewritten while it is read fails the write, which leaves nothing.
//
// A test of something that could hang runs it where a timeout inside the
// test ends it: a child process with an alarm (POSIX), or a thread whose
// pipe is closed under it (Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "base/text.h"
#include "format/container.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;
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

// Writes the records of `source` to `output` as a job does; the writer
// stays for the caller to look at.
struct Job {
  Job(FileSystem& fs, unsigned threads = 0) : writer(fs, events) { writer.SetThreads(threads); }

  ListResult List(FileSystem& fs, const fs::path& source) {
    ContainerRecordList records;
    std::u16string failed;
    SystemError error = 0;
    const ListResult listed =
        BuildRecordList(fs, U16(source), ListOptions{}, &records, &failed, &error);
    writer.SetRecords(std::move(records));
    writer.SetSourceFolder(std::u16string(ParentPath(U16(source))));
    writer.SetPassword("pw");
    return listed;
  }

  ArchiveResult Write(const fs::path& output) {
    testing::TestPrefixes prefixes;
    return writer.CreateOutput(prefixes, kContainerPrefixResource, U16(output), JobOptions{});
  }

  RecordingEvents events;
  CSelfExtractor writer;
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
      ContainerRecordList records;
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

// The listing found a plain file; by the time the writer opens it, a pipe
// or a link to a device stands under that name. The open must not wait and
// nothing may be read from it.
TEST(SpecialFiles, OneSwappedInAfterTheListingFailsTheWriteWithoutWaiting) {
  for (const char* swap : {"fifo", "link to /dev/zero"}) {
    SCOPED_TRACE(swap);
    ScratchFolder dir;
    fs::create_directories(dir / "T");
    WriteText(dir / "T" / "a.txt", "a");
    WriteBytes(dir / "T" / "b.bin", PatternBytes(5000, 1));
    const std::optional<int> status = testing::RunWithin(kPatience, [&] {
      Job job(NativeFileSystem());
      if (job.List(NativeFileSystem(), dir / "T") != ListResult::kOk) return 1;
      fs::remove(dir / "T" / "b.bin");
      if (std::string(swap) == "fifo") {
        if (!MakeFifo(dir / "T" / "b.bin")) return 1;
      } else {
        fs::create_symlink("/dev/zero", dir / "T" / "b.bin");
      }
      if (job.Write(dir / "T.vqt") != ArchiveResult::kSourceChanged) return 2;
      if (job.writer.failed_path() != U16(dir / "T" / "b.bin")) return 3;
      return 0;
    });
    ASSERT_TRUE(status.has_value()) << "the write hung";
    EXPECT_EQ(*status, 0) << "1: set-up, 2: another result, 3: another name";
    EXPECT_FALSE(fs::exists(dir / "T.vqt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "output or temporary file left";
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
      ContainerRecordList records;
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
  const auto entries = testing::ListEntries(NativeFileSystem(), U16(dir / "T"), &listing_error);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u) << "no link made";
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  EXPECT_EQ(
      BuildRecordList(NativeFileSystem(), U16(dir / "T"), ListOptions{}, &records, &failed, &error),
      ListResult::kSpecialFile);
  EXPECT_EQ(failed, U16(dir / "T" / "zero"));
}

#endif

// ---------------------------------------------------------------------------
// Files that change while they are read

TEST(ChangedWhileRead, FailsTheWriteNamingTheFileAndWritesNothing) {
  ScratchFolder dir;
  fs::create_directories(dir / "T");
  WriteText(dir / "T" / "a.txt", "alpha");
  // Several blocks, so that reading is still going on when it changes.
  WriteBytes(dir / "T" / "big.bin", PatternBytes(3 * 1024 * 1024 + 77, 5));
  WriteText(dir / "T" / "z.txt", "omega");
  const auto before = TreeContents(dir.path());
  using Change = testing::ChangingFileSystem::Change;
  struct Case {
    const char* what;
    Change change;
    int at_read;
  };
  const Case kCases[] = {
      {"cut short after its first read", Change::kCutShort, 0},
      {"cut short part way", Change::kCutShort, 300},
      {"rewritten in place part way", Change::kRewritten, 300},
      {"rewritten in place at its very end", Change::kRewritten, 768},
      {"grown part way", Change::kGrown, 300},
  };
  for (const Case& c : kCases) {
    for (unsigned threads : {1u, 7u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << threads << " threads");
      testing::ChangingFileSystem changing;
      changing.changing_suffix = u"big.bin";
      changing.change = c.change;
      changing.change_at = c.at_read;
      Job job(changing, threads);
      ASSERT_EQ(job.List(changing, dir / "T"), ListResult::kOk);
      EXPECT_EQ(job.Write(dir / "T.vqt"), ArchiveResult::kSourceChanged);
      EXPECT_EQ(job.writer.failed_path(), U16(dir / "T" / "big.bin"));
      EXPECT_TRUE(TreeContents(dir.path()) == before) << "output or temporary file left";
      // Nothing marks the file as safely in a container: "delete after
      // encrypt" would keep it even if it ran.
      const auto& records = job.writer.records();
      const auto big = std::find_if(records.begin(), records.end(),
                                    [](const RecordView& r) { return r.name == u"big.bin"; });
      ASSERT_NE(big, records.end());
      const SourceStamps& stamps = job.writer.source_stamps();
      const auto files_before = std::count_if(
          records.begin(), big, [](const RecordView& r) { return r.kind == RecordKind::kFile; });
      ASSERT_EQ(stamps.size(), 3u);
      EXPECT_FALSE(stamps.Of(static_cast<std::size_t>(files_before)).has_value());
    }
  }
}

#ifndef _WIN32
// Another thread of the process writes the file for real while it is read.
// It starts once the first block has gone into the container, when at most
// the blocks read ahead have been read, and the reader waits for its first
// write: so the change always falls inside the read.
TEST(ChangedWhileRead, ARealWriterRacingTheReadFailsTheWrite) {
  constexpr std::size_t kSize = 16 * 1024 * 1024;
  struct Case {
    const char* what;
    std::function<void(int fd, int round)> write;
  };
  const Case kCases[] = {
      {"truncated to 1000 bytes", [](int fd, int) { ASSERT_EQ(::ftruncate(fd, 1000), 0); }},
      {"rewritten in place",
       [](int fd, int round) {
         const Bytes bytes = PatternBytes(4096, static_cast<std::uint32_t>(round), false);
         const off_t at = static_cast<off_t>((kSize / 2 + static_cast<std::size_t>(round) * 4096) %
                                             (kSize - 4096));
         ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), 4096);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    WriteBytes(dir / "big.bin", PatternBytes(kSize, 3, false));
    // Long ago: any write now gives it a later time, however coarse the
    // clock of the file system.
    fs::last_write_time(dir / "big.bin",
                        fs::last_write_time(dir / "big.bin") - std::chrono::hours(1));
    const int fd = ::open((dir / "big.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::promise<void> first_write;
    std::thread racer;
    Job job(NativeFileSystem(), 1);
    job.events.on_percent = [&](int) {
      if (!racer.joinable()) {
        racer = std::thread([&] {
          for (int round = 0; !stop; ++round) {
            c.write(fd, round);
            if (round == 0) first_write.set_value();
          }
        });
        first_write.get_future().wait();
      }
      return true;
    };
    ASSERT_EQ(job.List(NativeFileSystem(), dir / "big.bin"), ListResult::kOk);
    EXPECT_EQ(job.Write(dir / "big.bin.vqt"), ArchiveResult::kSourceChanged);
    stop = true;
    if (racer.joinable()) racer.join();
    ::close(fd);
    EXPECT_EQ(job.writer.failed_path(), U16(dir / "big.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "output or temporary file left";
  }
}
#endif

}  // namespace
}  // namespace tarnvault
