// Every call an encryption or an extraction makes to the file system is made
// to fail in turn: an open (of a file to read, of a folder, of a new file), a
// read error, a write error, a full disk (part of the write lands, then the
// space is gone) and a failed rename. Each run must end with the failure that
// call stands for, one the user is told about, leave no temporary file, and
// leave every original and every file that was there before whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "base/text.h"
#include "format/container.h"
#include "jobs/job_plan.h"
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

enum class Fault { kOpen, kRead, kWrite, kDiskFull, kRename };

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kOpen:
      return "open";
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

// The call that was made to fail.
enum class Site {
  kOpenRead,         // FileSystem::OpenRead, shared as `sharing` says
  kListFolder,       // FileSystem::ListFolder
  kOpenFolder,       // FileSystem::OpenFolder: the output folder, or the
                     // container's
  kOpenSubfolder,    // Folder::OpenFolder: a folder of the output tree
  kCreateTemporary,  // Folder::CreateTemporary: a file being extracted, or
                     // the container being written
  kRead,             // a read from a file opened as `sharing` says
  kWrite,
  kRename,
};

struct Struck {
  explicit Struck(Site at, std::optional<Sharing> shared = std::nullopt, int reads_before = 0)
      : site(at), sharing(shared), read_number(reads_before) {}
  Site site;
  std::optional<Sharing> sharing;
  int read_number;  // for kRead: how many reads that file had before
};

// Counts the calls of one kind and fails the one numbered `fail_at`. Files
// made without a name are written on worker threads, so it counts under a
// lock.
class FaultInjector {
 public:
  FaultInjector(Fault fault, int fail_at) : fault_(fault), fail_at_(fail_at) {}
  // True when this call of `kind`, made at `where`, is the one to fail.
  bool Strike(Fault kind, Struck where) {
    if (kind != fault_ && !(fault_ == Fault::kDiskFull && kind == Fault::kWrite)) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (calls_++ != fail_at_) return false;
    struck_ = where;
    return true;
  }
  Fault fault() const { return fault_; }
  bool fired() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return struck_.has_value();
  }
  // Where it struck; only after fired().
  Struck struck() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return *struck_;
  }

 private:
  Fault fault_;
  int fail_at_;
  mutable std::mutex mutex_;
  int calls_ = 0;
  std::optional<Struck> struck_;
};

constexpr SystemError kIoError = 5;   // EIO, ERROR_ACCESS_DENIED: any hard error
constexpr SystemError kNoSpace = 28;  // ENOSPC

// `sharing`: how a file opened for reading was opened; none for new files.
template <typename Base>
class FaultyFile : public Base {
 public:
  FaultyFile(std::unique_ptr<Base> inner, FaultInjector& injector,
             std::optional<Sharing> sharing = std::nullopt)
      : inner_(std::move(inner)), injector_(injector), sharing_(sharing) {}
  long long Read(void* buffer, std::size_t size) override {
    if (injector_.Strike(Fault::kRead, Struck(Site::kRead, sharing_, reads_++))) {
      Fail(kIoError);
      return -1;
    }
    return inner_->Read(buffer, size);
  }
  bool Write(const void* data, std::size_t size) override {
    if (injector_.Strike(Fault::kWrite, Struck(Site::kWrite))) {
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
  std::optional<Sharing> sharing_;
  int reads_ = 0;
  SystemError error_ = 0;
};

class FaultyNewFile final : public FaultyFile<NewFile> {
 public:
  using FaultyFile::FaultyFile;
  PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                    Durability durability) override {
    if (injector_.Strike(Fault::kRename, Struck(Site::kRename))) {
      Fail(kIoError);
      return PlaceResult::kFailed;
    }
    return inner_->Place(testing::NativeFolderOf(folder), name, placement, durability);
  }
};

// With `unnamed`, the output tree makes files without a name where the
// system makes them, which the workers write.
class FaultyFolder final : public testing::ForwardingFolder {
 public:
  FaultyFolder(std::unique_ptr<Folder> inner, FaultInjector& injector, bool unnamed)
      : ForwardingFolder(
            std::move(inner),
            [&injector, unnamed](std::unique_ptr<Folder> child) -> std::unique_ptr<Folder> {
              return std::make_unique<FaultyFolder>(std::move(child), injector, unnamed);
            }),
        injector_(injector),
        unnamed_(unnamed) {}
  OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                        bool* created, SystemError* error) override {
    if (injector_.Strike(Fault::kOpen, Struck(Site::kOpenSubfolder))) {
      *error = kIoError;
      return OpenResult::kFailed;
    }
    return ForwardingFolder::OpenFolder(name, create, folder, created, error);
  }
  std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override {
    if (injector_.Strike(Fault::kOpen, Struck(Site::kCreateTemporary))) {
      *error = kIoError;
      return nullptr;
    }
    auto file = inner().CreateTemporary(error);
    if (!file) return file;
    return std::make_unique<FaultyNewFile>(std::move(file), injector_);
  }
  std::unique_ptr<NewFile> CreateUnnamed() override {
    if (!unnamed_) return nullptr;
    auto file = inner().CreateUnnamed();
    if (!file) return file;
    return std::make_unique<FaultyNewFile>(std::move(file), injector_);
  }

 private:
  FaultInjector& injector_;
  bool unnamed_;
};

// With `unnamed`, files are made without a name where the system makes
// them (an extraction's workers write them).
class FaultyFileSystem final : public testing::ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FaultInjector& injector, bool unnamed = false)
      : injector_(injector), unnamed_(unnamed) {}
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    if (injector_.Strike(Fault::kOpen, Struck(Site::kOpenRead, sharing))) {
      *error = kIoError;
      return nullptr;
    }
    auto file = ForwardingFileSystem::OpenRead(path, sharing, error);
    if (!file) return file;
    return std::make_unique<FaultyFile<File>>(std::move(file), injector_, sharing);
  }
  bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                  SystemError* error) override {
    if (injector_.Strike(Fault::kOpen, Struck(Site::kListFolder))) {
      *error = kIoError;
      return false;
    }
    return ForwardingFileSystem::ListFolder(path, sink, error);
  }
  std::unique_ptr<Folder> OpenFolder(const std::u16string& path, SystemError* error) override {
    if (injector_.Strike(Fault::kOpen, Struck(Site::kOpenFolder))) {
      *error = kIoError;
      return nullptr;
    }
    return ForwardingFileSystem::OpenFolder(path, error);
  }

 protected:
  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<FaultyFolder>(std::move(folder), injector_, unnamed_);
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

// What a run must end with when the call at `where` fails: the result, why
// the record failed (for kRecordFailed and kOutputFailed), the message the
// container code shows itself (0: none) and whether it shows the
// platform's file-error text.
struct Expected {
  ArchiveResult result = ArchiveResult::kSuccess;
  RecordFailure failure = RecordFailure::kNone;
  int message = 0;
  bool file_error = false;
};

Expected ExpectedForEncryption(const Struck& where) {
  switch (where.site) {
    case Site::kOpenRead:  // a source, for its data
    case Site::kRead:
      return {ArchiveResult::kSourceUnreadable};
    case Site::kOpenFolder:       // the container's folder
    case Site::kCreateTemporary:  // the container
    case Site::kRename:
      return {ArchiveResult::kOutputFailed, RecordFailure::kNone, 0, true};
    case Site::kWrite:
      return {ArchiveResult::kOutputFailed};
    case Site::kListFolder:
    case Site::kOpenSubfolder:
      break;
  }
  ADD_FAILURE() << "an encryption made a call it has no use for: " << static_cast<int>(where.site);
  return {};
}

Expected ExpectedForExtraction(const Struck& where) {
  // The directory is read first, shared with other readers; then the
  // container is opened again, for this extraction alone.
  const bool exclusive = where.sharing == Sharing::kExclusive;
  switch (where.site) {
    case Site::kOpenRead:
      return exclusive ? Expected{ArchiveResult::kSourceUnreadable, RecordFailure::kNone, 0, true}
                       : Expected{ArchiveResult::kCannotOpen};
    case Site::kRead:
      if (!exclusive) return {ArchiveResult::kDirectoryReadError};
      // The first read takes in the password record: a disk that fails
      // there is no wrong password. Later reads are of the files' data.
      return where.read_number == 0
                 ? Expected{ArchiveResult::kSourceUnreadable}
                 : Expected{ArchiveResult::kRecordFailed, RecordFailure::kReadFailed};
    case Site::kOpenFolder:
      return {ArchiveResult::kOutputFailed, RecordFailure::kCreateFailed, 0, true};
    case Site::kOpenSubfolder:
      return {ArchiveResult::kRecordFailed, RecordFailure::kCreateFailed,
              message_id::kCannotCreateFolder, true};
    case Site::kCreateTemporary:
      return {ArchiveResult::kRecordFailed, RecordFailure::kCreateFailed,
              message_id::kCannotCreateNamedFile, true};
    case Site::kWrite:
      return {ArchiveResult::kRecordFailed, RecordFailure::kWriteFailed};
    case Site::kRename:
      return {ArchiveResult::kRecordFailed, RecordFailure::kWriteFailed, 0, true};
    case Site::kListFolder:
      break;
  }
  ADD_FAILURE() << "an extraction made a call it has no use for: " << static_cast<int>(where.site);
  return {};
}

// The container code's messages by number.
std::vector<int> MessageIds(const RecordingEvents& events) {
  std::vector<int> ids;
  for (const UserMessage& m : events.messages) ids.push_back(m.id);
  return ids;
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

  // What an encryption did: the listing of the item as the job makes it
  // (an item it cannot read is named to the user by its path), then the
  // container code's result.
  struct EncryptRun {
    ListResult listed = ListResult::kOk;
    ArchiveResult result = ArchiveResult::kSuccess;
    std::u16string failed_path;  // of the listing or of the writer
  };

  EncryptRun EncryptWith(FileSystem& fs, RecordingEvents& events, const fs::path& output,
                         unsigned threads = 0, int prefix_id = kContainerPrefixResource) {
    EncryptRun run;
    ContainerRecordList records;
    SystemError error = 0;
    run.listed = BuildRecordList(fs, U16(dir / "in" / "T"), ListOptions{}, &records,
                                 &run.failed_path, &error);
    if (run.listed != ListResult::kOk) return run;
    CSelfExtractor writer(fs, events);
    writer.SetThreads(threads);
    writer.SetRecords(std::move(records));
    writer.SetSourceFolder(U16(dir / "in"));
    writer.SetPassword("pw");
    testing::TestPrefixes prefixes;
    run.result = writer.CreateOutput(prefixes, prefix_id, U16(output), JobOptions{});
    run.failed_path = writer.failed_path();
    return run;
  }

  ScratchFolder dir;
  std::vector<std::pair<std::string, Bytes>> originals;
};

constexpr Fault kFaults[] = {Fault::kOpen, Fault::kRead, Fault::kWrite, Fault::kDiskFull,
                             Fault::kRename};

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
        const EncryptRun run = EncryptWith(faulty, events, dir / "T.vqt", threads);
        if (!injector.fired()) {
          EXPECT_EQ(run.listed, ListResult::kOk);
          EXPECT_EQ(run.result, ArchiveResult::kSuccess);
          break;
        }
        ++runs;
        const Struck struck = injector.struck();
        if (run.listed != ListResult::kOk) {
          // The item could not be listed: no job starts, and the user is
          // shown the file error of the path named.
          EXPECT_EQ(run.listed, ListResult::kUnreadable);
          EXPECT_TRUE(struck.site == Site::kListFolder || struck.site == Site::kOpenRead);
          EXPECT_FALSE(run.failed_path.empty());
        } else {
          const Expected expected = ExpectedForEncryption(struck);
          EXPECT_EQ(static_cast<int>(run.result), static_cast<int>(expected.result));
          EXPECT_TRUE(EndMessageFor(JobDirection::kEncrypt, run.result).has_value());
          if (expected.file_error) {
            EXPECT_EQ(events.file_errors, std::vector{U16(dir / "T.vqt")});
          }
          // The job names the file that failed, or the platform's text did.
          EXPECT_TRUE(!run.failed_path.empty() || !events.file_errors.empty());
        }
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

// The prefix comes from the program's resources: without it nothing is
// written, and the job says the file could not be made.
TEST_F(FaultInjection, AMissingPrefixResourceWritesNothing) {
  const Bytes earlier = PatternBytes(3000, 9, false);
  WriteBytes(dir / "T.exe", earlier);
  RecordingEvents events;
  // The test's prefixes hold no stub.
  const EncryptRun run = EncryptWith(NativeFileSystem(), events, dir / "T.exe", 0, kStubResource);
  ASSERT_EQ(run.listed, ListResult::kOk);
  EXPECT_EQ(static_cast<int>(run.result), 1007);
  EXPECT_EQ(run.result, ArchiveResult::kPrefixMissing);
  const auto told = EndMessageFor(JobDirection::kEncrypt, run.result);
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->id, message_id::kCannotCreateFile);
  EXPECT_EQ(ReadBytes(dir / "T.exe"), earlier);
  EXPECT_EQ(TreeContents(dir / "in"), originals);
  ExpectNoTemporaryFiles(dir.path());
}

TEST_F(FaultInjection, EveryFailingCallOfAnExtractionEndsCleanly) {
  RecordingEvents writer_events;
  ASSERT_EQ(EncryptWith(NativeFileSystem(), writer_events, dir / "T.vqt").result,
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
      const auto before = TreeContents(dir / "out");
      FaultInjector injector(fault, at);
      FaultyFileSystem faulty(injector, unnamed);
      RecordingEvents events;
      // As the job does: the trailer decides that the file is a container.
      const int is_container = IsContainer(faulty, U16(dir / "T.vqt"));
      ArchiveResult result = ArchiveResult::kSuccess;
      RecordFailure failure = RecordFailure::kNone;
      if (!injector.fired()) {
        ASSERT_EQ(is_container, 1);
        CSelfExtractor reader(faulty, events);
        reader.SetThreads(threads);
        reader.SetContainerPath(U16(dir / "T.vqt"));
        reader.SetPayloadOffset(kContainerPrefixLength);
        reader.SetPassword("pw");
        result = reader.ExtractAll(U16(dir / "out"), JobOptions{});
        failure = reader.last_failure();
      } else {
        // Its trailer could not be read (the open shared with everyone, or
        // its read): not taken for a container, and nothing is touched.
        // The job then encrypts it as any file, and tells of an open or a
        // read that fails again there.
        EXPECT_EQ(is_container, 0);
        EXPECT_EQ(injector.struck().sharing, Sharing::kShared);
        EXPECT_EQ(TreeContents(dir / "out"), before);
        EXPECT_EQ(ReadBytes(dir / "T.vqt"), container);
        ++runs;
        continue;
      }
      if (!injector.fired()) {
        EXPECT_EQ(result, ArchiveResult::kSuccess);
        EXPECT_EQ(TreeContents(dir / "out"), originals);
        break;
      }
      ++runs;
      const Struck struck = injector.struck();
      const Expected expected = ExpectedForExtraction(struck);
      EXPECT_EQ(static_cast<int>(result), static_cast<int>(expected.result))
          << "site " << static_cast<int>(struck.site) << ", read " << struck.read_number;
      if (expected.failure != RecordFailure::kNone) {
        EXPECT_EQ(static_cast<int>(failure), static_cast<int>(expected.failure));
      }
      EXPECT_NE(result, ArchiveResult::kWrongPassword) << "a failing disk is no wrong password";
      EXPECT_TRUE(EndMessageFor(JobDirection::kDecrypt, result, failure).has_value());
      EXPECT_EQ(MessageIds(events),
                expected.message != 0 ? std::vector<int>{expected.message} : std::vector<int>{});
      if (expected.file_error) {
        EXPECT_EQ(events.file_errors.size(), 1u);
      }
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
