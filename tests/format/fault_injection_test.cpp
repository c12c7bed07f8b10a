// Every call an encryption or an extraction makes to the file system is made
// to fail in turn: a read error, a write error, a full disk (part of the
// write lands, then the space is gone) and a failed rename. Each run must end
// with a failure the user is told about, leave no temporary file, and leave
// every original and every file that was there before whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "format/container.h"
#include "format/text.h"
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

enum class Fault { kRead, kWrite, kDiskFull, kRename };

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kRead:
      return "read";
    case Fault::kWrite:
      return "write";
    case Fault::kDiskFull:
      return "disk full";
    case Fault::kRename:
      return "rename";
  }
  return "?";
}

// Counts the calls of one kind and fails the one numbered `fail_at`. Files
// made without a name are written on worker threads, so it counts under a
// lock.
class FaultInjector {
 public:
  FaultInjector(Fault fault, int fail_at) : fault_(fault), fail_at_(fail_at) {}
  // True when this call of `kind` is the one to fail.
  bool Strike(Fault kind) {
    if (kind != fault_ && !(fault_ == Fault::kDiskFull && kind == Fault::kWrite)) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (calls_++ != fail_at_) return false;
    fired_ = true;
    return true;
  }
  Fault fault() const { return fault_; }
  bool fired() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  Fault fault_;
  int fail_at_;
  mutable std::mutex mutex_;
  int calls_ = 0;
  bool fired_ = false;
};

constexpr SystemError kIoError = 5;   // EIO, ERROR_ACCESS_DENIED: any hard error
constexpr SystemError kNoSpace = 28;  // ENOSPC

template <typename Base>
class FaultyFile : public Base {
 public:
  FaultyFile(std::unique_ptr<Base> inner, FaultInjector& injector)
      : inner_(std::move(inner)), injector_(injector) {}
  long long Read(void* buffer, std::size_t size) override {
    if (injector_.Strike(Fault::kRead)) {
      Fail(kIoError);
      return -1;
    }
    return inner_->Read(buffer, size);
  }
  bool Write(const void* data, std::size_t size) override {
    if (injector_.Strike(Fault::kWrite)) {
      if (injector_.fault() == Fault::kDiskFull && size > 1) inner_->Write(data, size / 2);
      return Fail(injector_.fault() == Fault::kDiskFull ? kNoSpace : kIoError);
    }
    return inner_->Write(data, size);
  }
  bool Seek(std::uint64_t position) override { return inner_->Seek(position); }
  std::optional<std::uint64_t> Position() override { return inner_->Position(); }
  std::optional<std::uint64_t> Size() override { return inner_->Size(); }
  SystemError last_error() const override { return error_ != 0 ? error_ : inner_->last_error(); }

 protected:
  bool Fail(SystemError error) {
    error_ = error;
    return false;
  }
  std::unique_ptr<Base> inner_;
  FaultInjector& injector_;
  SystemError error_ = 0;
};

class FaultyPendingFile final : public FaultyFile<PendingFile> {
 public:
  using FaultyFile::FaultyFile;
  bool Commit(Durability durability) override {
    if (injector_.Strike(Fault::kRename)) return Fail(kIoError);
    return inner_->Commit(durability);
  }
  const std::u16string& final_path() const override { return inner_->final_path(); }
  bool name_refused() const override { return inner_->name_refused(); }
};

// With `unnamed`, files are made without a name where the system makes
// them (an extraction's workers write them).
class FaultyFileSystem final : public testing::ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FaultInjector& injector, bool unnamed = false)
      : injector_(injector), unnamed_(unnamed) {}
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    auto file = ForwardingFileSystem::OpenRead(path, sharing, error);
    if (!file) return file;
    return std::make_unique<FaultyFile<File>>(std::move(file), injector_);
  }
  std::unique_ptr<PendingFile> CreatePending(const std::u16string& final_path,
                                             SystemError* error) override {
    auto file = ForwardingFileSystem::CreatePending(final_path, error);
    if (!file) return file;
    return std::make_unique<FaultyPendingFile>(std::move(file), injector_);
  }
  std::unique_ptr<PendingFile> CreateUnnamed(const std::u16string& folder,
                                             const std::u16string& final_path) override {
    if (!unnamed_) return nullptr;
    auto file = NativeFileSystem().CreateUnnamed(folder, final_path);
    if (!file) return file;
    return std::make_unique<FaultyPendingFile>(std::move(file), injector_);
  }

 private:
  FaultInjector& injector_;
  bool unnamed_;
};

// No temporary file anywhere below `root`.
void ExpectNoTemporaryFiles(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_NE(entry.path().filename().string().rfind("~tv", 0), 0u)
        << "temporary file left: " << entry.path();
  }
}

// A tree with an empty file, a compressible one and an incompressible one
// that takes several reads and chunks.
class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in" / "T" / "sub");
    WriteBytes(dir / "in" / "T" / "empty", {});
    WriteBytes(dir / "in" / "T" / "text.txt", PatternBytes(6000, 1));
    WriteBytes(dir / "in" / "T" / "sub" / "noise.bin", PatternBytes(10000, 2, false));
    originals = TreeContents(dir / "in");
  }

  ArchiveResult EncryptWith(FileSystem& fs, RecordingEvents& events, const fs::path& output,
                            std::u16string* failed_path, unsigned threads = 0) {
    std::vector<ContainerRecord> records;
    std::u16string failed;
    SystemError error = 0;
    if (BuildRecordList(fs, U16(dir / "in" / "T"), ListOptions{}, &records, &failed, &error) !=
        ListResult::kOk) {
      return ArchiveResult::kSourceUnreadable;
    }
    CSelfExtractor writer(fs, events);
    writer.SetThreads(threads);
    for (const auto& r : records) writer.AddRecord(r);
    writer.SetSourceFolder(U16(dir / "in"));
    writer.SetPassword("pw");
    testing::TestPrefixes prefixes;
    const ArchiveResult result =
        writer.CreateOutput(prefixes, kContainerPrefixResource, U16(output), JobOptions{});
    *failed_path = writer.failed_path();
    return result;
  }

  ScratchFolder dir;
  std::vector<std::pair<std::string, Bytes>> originals;
};

constexpr Fault kFaults[] = {Fault::kRead, Fault::kWrite, Fault::kDiskFull, Fault::kRename};

TEST_F(FaultInjection, EveryFailingCallOfAnEncryptionEndsCleanly) {
  // A container from an earlier run sits where the new one goes.
  const Bytes earlier = PatternBytes(3000, 9, false);
  WriteBytes(dir / "T.vqt", earlier);
  // On one thread or several: reading runs ahead of writing by more blocks
  // the more threads there are, and every failure must still end cleanly,
  // whether the container is written without a name or under a temporary
  // one.
  struct Setting {
    unsigned threads;
    bool unnamed;
  };
  for (const auto& [threads, unnamed] :
       {Setting{1, false}, Setting{2, false}, Setting{7, false}, Setting{1, true}}) {
    for (Fault fault : kFaults) {
      int runs = 0;
      for (int at = 0;; ++at) {
        SCOPED_TRACE(::testing::Message()
                     << FaultName(fault) << " at call " << at << ", " << threads << " threads"
                     << (unnamed ? ", unnamed file" : ""));
        FaultInjector injector(fault, at);
        FaultyFileSystem faulty(injector, unnamed);
        RecordingEvents events;
        std::u16string failed_path;
        const ArchiveResult result =
            EncryptWith(faulty, events, dir / "T.vqt", &failed_path, threads);
        if (!injector.fired()) {
          EXPECT_EQ(result, ArchiveResult::kSuccess);
          break;
        }
        ++runs;
        EXPECT_TRUE(result == ArchiveResult::kSourceUnreadable ||
                    result == ArchiveResult::kOutputFailed)
            << static_cast<int>(result);
        // The job names the file that failed, or the platform's text did.
        EXPECT_TRUE(!failed_path.empty() || !events.file_errors.empty());
        EXPECT_EQ(ReadBytes(dir / "T.vqt"), earlier);
        EXPECT_EQ(TreeContents(dir / "in"), originals);
        ExpectNoTemporaryFiles(dir.path());
        ASSERT_LT(at, 1000) << "the operation never ends";
      }
      EXPECT_GT(runs, 0) << FaultName(fault) << " never struck";
      WriteBytes(dir / "T.vqt", earlier);
    }
  }
}

TEST_F(FaultInjection, EveryFailingCallOfAnExtractionEndsCleanly) {
  RecordingEvents writer_events;
  std::u16string ignored;
  ASSERT_EQ(EncryptWith(NativeFileSystem(), writer_events, dir / "T.vqt", &ignored),
            ArchiveResult::kSuccess);
  const Bytes container = ReadBytes(dir / "T.vqt");
  const Bytes earlier_text = PatternBytes(500, 7);
  // Named temporaries are made and written on the caller's thread; files
  // without a name (where the system makes them) on the workers, and only
  // put in place on the caller's thread. Either way every failure ends
  // cleanly.
  struct Setting {
    unsigned threads;
    Fault fault;
    bool unnamed;
  };
  std::vector<Setting> settings;
  for (unsigned threads : {1u, 7u}) {
    for (bool unnamed : {false, true}) {
      for (Fault fault : kFaults) settings.push_back({threads, fault, unnamed});
    }
  }
  for (const auto& [threads, fault, unnamed] : settings) {
    int runs = 0;
    for (int at = 0;; ++at) {
      SCOPED_TRACE(::testing::Message() << FaultName(fault) << " at call " << at << ", " << threads
                                        << " threads" << (unnamed ? ", unnamed files" : ""));
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out" / "T");
      WriteBytes(dir / "out" / "T" / "text.txt", earlier_text);
      FaultInjector injector(fault, at);
      FaultyFileSystem faulty(injector, unnamed);
      RecordingEvents events;
      CSelfExtractor reader(faulty, events);
      reader.SetThreads(threads);
      reader.SetContainerPath(U16(dir / "T.vqt"));
      reader.SetPayloadOffset(kContainerPrefixLength);
      reader.SetPassword("pw");
      const ArchiveResult result = reader.ExtractAll(U16(dir / "out"), JobOptions{});
      if (!injector.fired()) {
        EXPECT_EQ(result, ArchiveResult::kSuccess);
        EXPECT_EQ(TreeContents(dir / "out"), originals);
        break;
      }
      ++runs;
      EXPECT_NE(result, ArchiveResult::kSuccess);
      EXPECT_NE(result, ArchiveResult::kWrongPassword) << "a failing disk is no wrong password";
      // What was there before is either untouched or completely replaced;
      // what is new is complete.
      for (const auto& [name, bytes] : TreeContents(dir / "out")) {
        if (bytes.empty() && name.back() == '/') continue;
        const auto original = std::find_if(originals.begin(), originals.end(),
                                           [&](const auto& e) { return e.first == name; });
        ASSERT_NE(original, originals.end()) << name;
        EXPECT_TRUE(bytes == original->second || (name == "T/text.txt" && bytes == earlier_text))
            << name << " is damaged";
      }
      EXPECT_EQ(ReadBytes(dir / "T.vqt"), container);
      ExpectNoTemporaryFiles(dir.path());
      ASSERT_LT(at, 1000) << "the operation never ends";
    }
    EXPECT_GT(runs, 0) << FaultName(fault) << " never struck";
  }
}

}  // namespace
}  // namespace tarnvault
