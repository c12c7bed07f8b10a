// What a user and the file system see while a container is extracted does
// not depend on how many threads do the work: files go into place one by
// one in record order and only whole, questions come at the moment their
// record is reached, after a failure nothing beyond the failing record
// appears, and the results, messages and progress are the same call for
// call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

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

constexpr unsigned kThreadCounts[] = {1, 2, 7};

// The ways an extraction can run: on one thread or several, with the files
// written by this thread under temporary names, or (where the system makes
// them) by the workers into files without a name.
struct Way {
  unsigned threads;
  bool unnamed;
  std::string Name() const {
    return std::to_string(threads) + " threads" + (unnamed ? ", unnamed files" : "");
  }
};
constexpr Way kWays[] = {{1, false}, {2, false}, {7, false}, {1, true}, {2, true}, {7, true}};
// The way every other run is compared with: the one-thread reader as it was.
constexpr Way kOneThread = kWays[0];

const Bytes kOlder = {'o', 'l', 'd', 'e', 'r'};

bool IsTemporary(const fs::path& path) { return path.filename().string().rfind("~tv", 0) == 0; }

// Watches the output folder: every folder created and every file put in
// place, in order; at each file put in place, every file standing under a
// final name must be one already put in place, and whole.
class WatchingFileSystem final : public testing::ForwardingFileSystem {
 public:
  // `expected`: what each file holds once in place; `older`: the files
  // there before, which hold kOlder until they are replaced.
  WatchingFileSystem(fs::path out, std::map<std::string, Bytes> expected,
                     std::set<std::string> older, bool unnamed)
      : out_(std::move(out)),
        expected_(std::move(expected)),
        older_(std::move(older)),
        unnamed_(unnamed) {}

  std::vector<std::string> log;
  std::atomic<int> unnamed_made{0};  // made on the workers

 protected:
  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<WatchedFolder>(std::move(folder), *this);
  }

 private:
  class Watched final : public testing::ForwardingNewFile {
   public:
    Watched(std::unique_ptr<NewFile> inner, WatchingFileSystem& owner)
        : ForwardingNewFile(std::move(inner)), owner_(owner) {}
    PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                      Durability durability) override {
      owner_.CheckFinalNames();
      const PlaceResult placed = ForwardingNewFile::Place(folder, name, placement, durability);
      if (placed != PlaceResult::kPlaced) return placed;
      const std::string relative = owner_.Relative(JoinPath(folder.path(), name));
      owner_.committed_.insert(relative);
      owner_.log.push_back("F " + relative);
      owner_.CheckFinalNames();
      return placed;
    }

   private:
    WatchingFileSystem& owner_;
  };

  class WatchedFolder final : public testing::ForwardingFolder {
   public:
    WatchedFolder(std::unique_ptr<Folder> inner, WatchingFileSystem& owner)
        : ForwardingFolder(std::move(inner),
                           [&owner](std::unique_ptr<Folder> child) -> std::unique_ptr<Folder> {
                             return std::make_unique<WatchedFolder>(std::move(child), owner);
                           }),
          owner_(owner) {}
    OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                          bool* created, SystemError* error) override {
      if (create) owner_.log.push_back("D " + owner_.Relative(JoinPath(path(), name)));
      return ForwardingFolder::OpenFolder(name, create, folder, created, error);
    }
    std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override {
      auto file = inner().CreateTemporary(error);
      if (!file) return file;
      return std::make_unique<Watched>(std::move(file), owner_);
    }
    std::unique_ptr<NewFile> CreateUnnamed() override {
      if (!owner_.unnamed_) return nullptr;
      auto file = inner().CreateUnnamed();
      if (!file) return file;
      ++owner_.unnamed_made;
      return std::make_unique<Watched>(std::move(file), owner_);
    }

   private:
    WatchingFileSystem& owner_;
  };

  std::string Relative(const std::u16string& path) const {
    return fs::path(path).lexically_relative(out_).generic_string();
  }

  void CheckFinalNames() {
    for (const auto& entry : fs::recursive_directory_iterator(out_)) {
      if (!entry.is_regular_file() || IsTemporary(entry.path())) continue;
      const std::string name = entry.path().lexically_relative(out_).generic_string();
      if (committed_.count(name) == 0) {
        EXPECT_TRUE(older_.count(name)) << name << " stands under its name before its turn";
        EXPECT_EQ(ReadBytes(entry.path()), kOlder) << name;
        continue;
      }
      // Whole when it appears; nothing writes under a final name later
      // without showing up here as a name not yet put in place.
      if (!verified_.insert(name).second) continue;
      const auto it = expected_.find(name);
      ASSERT_NE(it, expected_.end()) << name;
      EXPECT_EQ(ReadBytes(entry.path()), it->second) << name << " is not whole";
    }
  }

  fs::path out_;
  std::map<std::string, Bytes> expected_;
  std::set<std::string> older_;
  std::set<std::string> committed_;
  std::set<std::string> verified_;
  bool unnamed_;
};

// A tree whose one large file (several segments of work) sits between
// many small ones, so that with more threads the small files after it are
// ready long before it is.
class ExtractionOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in" / "T" / "sub" / "deeper");
    WriteText(dir / "in" / "T" / "a.txt", "first");
    WriteBytes(dir / "in" / "T" / "big.bin", PatternBytes(800000, 1));
    for (int i = 0; i < 8; ++i) {
      WriteBytes(
          dir / "in" / "T" / "sub" / ("s" + std::to_string(i)),
          PatternBytes(static_cast<std::size_t>(500 + 3000 * i), static_cast<std::uint32_t>(i)));
    }
    WriteBytes(dir / "in" / "T" / "sub" / "deeper" / "noise.bin", PatternBytes(70000, 9, false));
    WriteBytes(dir / "in" / "T" / "empty", {});
    RecordingEvents events;
    ASSERT_EQ(testing::Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
              ArchiveResult::kSuccess);
    CSelfExtractor reader(NativeFileSystem(), events);
    ASSERT_EQ(reader.ReadDirectory(U16(dir / "T.vqt")), ArchiveResult::kSuccess);
    records = reader.records().ToVector();
    // The order everything must appear in, and what each file must hold.
    std::vector<std::string> folder;
    for (const ContainerRecord& r : records) {
      if (r.kind == RecordKind::kFolderEnd) {
        folder.pop_back();
        continue;
      }
      std::string path;
      for (const std::string& part : folder) path += part + "/";
      path += Utf16ToUtf8(r.name);
      if (r.kind == RecordKind::kFolderBegin) {
        folder.push_back(Utf16ToUtf8(r.name));
        order.push_back("D " + path);
      } else {
        order.push_back("F " + path);
        contents[path] = ReadBytes(dir / "in" / path);
        paths.push_back(path);
      }
    }
    ASSERT_EQ(paths.size(), 12u);
  }

  struct Run {
    int unnamed_made = 0;
    ArchiveResult result = ArchiveResult::kSuccess;
    RecordFailure failure = RecordFailure::kNone;
    bool skipped = false;
    std::vector<std::string> log;
    RecordingEvents events;
  };

  // Extracts `container` into a fresh "out" the way given, with the
  // overwrite answers given and the files in `existing` already there.
  void Extract(const fs::path& container, const Way& way, Run* run,
               std::deque<ConfirmResult> answers = {},
               const std::vector<std::string>& existing = {}, bool verify_only = false) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    for (const std::string& path : existing) {
      fs::create_directories((dir / "out" / path).parent_path());
      WriteBytes(dir / "out" / path, kOlder);
    }
    WatchingFileSystem watching(dir / "out", contents,
                                std::set<std::string>(existing.begin(), existing.end()),
                                way.unnamed);
    run->events.overwrite_answers = std::move(answers);
    CSelfExtractor reader(watching, run->events);
    reader.SetThreads(way.threads);
    reader.SetContainerPath(U16(container));
    reader.SetPayloadOffset(kContainerPrefixLength);
    reader.SetPassword("pw");
    JobOptions options;
    options.confirm_overwrite = existing.empty() ? 0 : 1;
    run->result = reader.ExtractAll(U16(dir / "out"), options, verify_only);
    run->failure = reader.last_failure();
    run->skipped = reader.skipped();
    run->log = watching.log;
    run->unnamed_made = watching.unnamed_made;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
      EXPECT_FALSE(IsTemporary(entry.path())) << "left behind: " << entry.path();
    }
  }

  // The index in `paths` of the file record `path`.
  std::size_t FileRecordIndex(const std::string& path) const {
    std::size_t file = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].kind != RecordKind::kFile) continue;
      if (paths[file] == path) return i;
      ++file;
    }
    return records.size();
  }

  // Everything the user was shown and asked, in order.
  static void ExpectSameEvents(const RecordingEvents& a, const RecordingEvents& b) {
    EXPECT_EQ(a.codes, b.codes);
    EXPECT_EQ(a.begun, b.begun);
    EXPECT_EQ(a.percents, b.percents);
    EXPECT_EQ(a.asked, b.asked);
    EXPECT_EQ(a.file_errors, b.file_errors);
    EXPECT_EQ(a.created, b.created);
    ASSERT_EQ(a.messages.size(), b.messages.size());
    for (std::size_t i = 0; i < a.messages.size(); ++i) {
      EXPECT_EQ(a.messages[i].id, b.messages[i].id);
      EXPECT_EQ(a.messages[i].args, b.messages[i].args);
    }
  }

  ScratchFolder dir;
  std::vector<ContainerRecord> records;
  std::vector<std::string> order;  // "D path" and "F path" in record order
  std::vector<std::string> paths;  // the files, in record order
  std::map<std::string, Bytes> contents;
};

TEST_F(ExtractionOrder, FilesGoIntoPlaceInRecordOrderAndWholeWithAnyNumberOfThreads) {
  Run first;
  Extract(dir / "T.vqt", kOneThread, &first);
  ASSERT_EQ(first.result, ArchiveResult::kSuccess);
  EXPECT_EQ(first.log, order);
  EXPECT_EQ(TreeContents(dir / "out"), TreeContents(dir / "in"));
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name());
    Run run;
    Extract(dir / "T.vqt", way, &run);
    EXPECT_EQ(run.result, ArchiveResult::kSuccess);
    EXPECT_EQ(run.log, order);
    ExpectSameEvents(run.events, first.events);
#ifndef _WIN32
    // Linux makes files without a name: the workers wrote them.
    if (way.unnamed) {
      EXPECT_GT(run.unnamed_made, 0);
    }
#endif
    EXPECT_EQ(TreeContents(dir / "out"), TreeContents(dir / "in"));
  }
}

TEST_F(ExtractionOrder, VerifyingWritesNothingAndReportsTheSame) {
  Run first;
  Extract(dir / "T.vqt", kOneThread, &first, {}, {}, /*verify_only=*/true);
  ASSERT_EQ(first.result, ArchiveResult::kSuccess);
  EXPECT_TRUE(first.log.empty());
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name());
    Run run;
    Extract(dir / "T.vqt", way, &run, {}, {}, true);
    EXPECT_EQ(run.result, ArchiveResult::kSuccess);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    ExpectSameEvents(run.events, first.events);
  }
}

// Overwrite answers: each question is asked when its record comes, and the
// answers act on exactly the files they did with one thread.
TEST_F(ExtractionOrder, OverwriteQuestionsComeInTurnWithAnyNumberOfThreads) {
  using C = ConfirmResult;
  struct Case {
    const char* what;
    std::deque<ConfirmResult> answers;
    std::vector<std::size_t> existing;  // indexes into `paths`
    ArchiveResult result;
  };
  const Case cases[] = {
      {"yes and no", {C::kReplace, C::kKeep, C::kReplace}, {0, 3, 9}, ArchiveResult::kSuccess},
      {"no all keeps every later file, even new ones",
       {C::kKeep, C::kKeepAll},
       {0, 2, 5},
       ArchiveResult::kSuccess},
      {"yes all asks no more", {C::kReplaceAll}, {1, 4, 10}, ArchiveResult::kSuccess},
      {"cancel stops there", {C::kReplace, C::kCancel}, {1, 6, 11}, ArchiveResult::kAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> existing;
    for (std::size_t i : c.existing) existing.push_back(paths[i]);
    Run first;
    Extract(dir / "T.vqt", kOneThread, &first, c.answers, existing);
    EXPECT_EQ(first.result, c.result);
    EXPECT_EQ(first.events.asked.size(), std::min(c.answers.size(), c.existing.size()));
    const auto one_thread = TreeContents(dir / "out");
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.Name());
      Run run;
      Extract(dir / "T.vqt", way, &run, c.answers, existing);
      EXPECT_EQ(run.result, c.result);
      EXPECT_EQ(run.skipped, first.skipped);
      EXPECT_EQ(run.log, first.log);
      ExpectSameEvents(run.events, first.events);
      EXPECT_EQ(TreeContents(dir / "out"), one_thread);
    }
  }
}

// Damage inside one file in the middle: the files before it are in place,
// it and everything after it never appear, and the progress stops there.
TEST_F(ExtractionOrder, DamageInTheMiddleStopsAtThatRecordWithAnyNumberOfThreads) {
  // A file of a few chunks from the middle of the list on.
  std::size_t victim_file = paths.size() / 2;
  while (victim_file < paths.size() &&
         (paths[victim_file] == "T/big.bin" ||
          records[FileRecordIndex(paths[victim_file])].packed_size < 1000)) {
    ++victim_file;
  }
  ASSERT_LT(victim_file, paths.size());
  const ContainerRecord& rec = records[FileRecordIndex(paths[victim_file])];
  const Bytes original = ReadBytes(dir / "T.vqt");
  std::size_t end = rec.offset;  // where the record's last chunk ends
  for (std::size_t consumed = 0; consumed < rec.packed_size;) {
    const std::size_t length = original[end] | (std::size_t{original[end + 1]} << 8);
    consumed += length;
    end += 2 + length;
  }
  struct Case {
    const char* what;
    std::size_t at;  // offset into the file
    std::uint8_t flip;
  };
  const Case cases[] = {
      {"bit flip in the data", rec.offset + 2 + rec.packed_size / 2, 0x10},
      {"chunk length out of range", rec.offset + 1, 0x80},
      {"last block, the Adler-32's", end - 1, 0x01},
  };
  // What must stand in the output: everything in the log before the victim.
  const auto victim_at = std::find(order.begin(), order.end(), "F " + paths[victim_file]);
  const std::vector<std::string> before(order.begin(), victim_at);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = original;
    changed[c.at] ^= c.flip;
    WriteBytes(dir / "bad.vqt", changed);
    Run first;
    Extract(dir / "bad.vqt", kOneThread, &first);
    EXPECT_EQ(first.result, ArchiveResult::kRecordFailed);
    EXPECT_EQ(first.failure, RecordFailure::kDamaged);
    EXPECT_EQ(first.log, before);
    ASSERT_FALSE(first.events.begun.empty());
    EXPECT_EQ(first.events.begun.back(), rec.name);
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.Name());
      Run run;
      Extract(dir / "bad.vqt", way, &run);
      EXPECT_EQ(run.result, ArchiveResult::kRecordFailed);
      EXPECT_EQ(run.failure, RecordFailure::kDamaged);
      EXPECT_EQ(run.log, before);
      ExpectSameEvents(run.events, first.events);
    }
  }
}

// A stop asked for from the progress callback, or by another thread (a
// console's Ctrl+C) while the large file is being written: the result is
// kAborted, the large file never appears, and no progress follows the stop.
TEST_F(ExtractionOrder, CancelDuringTheLargeFileLeavesNothingOfIt) {
  const std::string big = "T/big.bin";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.Name());
    Run run;
    int in_big = 0;
    run.events.on_percent = [&](int) {
      return !(Utf16ToUtf8(run.events.begun.back()) == "big.bin" && ++in_big == 5);
    };
    Extract(dir / "T.vqt", way, &run);
    EXPECT_EQ(run.result, ArchiveResult::kAborted);
    EXPECT_FALSE(fs::exists(dir / "out" / big));
    EXPECT_EQ(run.events.codes.back(), 4) << "a stop resets the counter";
    EXPECT_EQ(in_big, 5) << "no progress after the stop";
  }
  for (unsigned threads : kThreadCounts) {
    SCOPED_TRACE(::testing::Message() << threads << " threads, stopped from another thread");
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    RecordingEvents events;
    CSelfExtractor reader(NativeFileSystem(), events);
    reader.SetThreads(threads);
    reader.SetContainerPath(U16(dir / "T.vqt"));
    reader.SetPassword("pw");
    std::atomic<bool> in_big{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> done{false};
    int percents_after = 0;
    events.on_percent = [&](int) {
      if (stopped) {
        ++percents_after;
      } else if (Utf16ToUtf8(events.begun.back()) == "big.bin") {
        // The other thread stops the run while this one is busy here.
        in_big = true;
        while (!stopped) std::this_thread::yield();
      }
      return true;
    };
    std::thread stopper([&] {
      while (!in_big && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      reader.Abort();
      stopped = true;
    });
    const ArchiveResult result = reader.ExtractAll(U16(dir / "out"), JobOptions{});
    done = true;
    stopper.join();
    EXPECT_EQ(result, ArchiveResult::kAborted);
    EXPECT_FALSE(fs::exists(dir / "out" / big));
    // The flag is seen before the next chunk.
    EXPECT_EQ(percents_after, 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
      EXPECT_FALSE(IsTemporary(entry.path())) << "left behind: " << entry.path();
    }
  }
}

}  // namespace
}  // namespace tarnvault
