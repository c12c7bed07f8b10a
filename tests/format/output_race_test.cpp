// An extraction shares its output folder with whoever else may write there.
// Someone who swaps a folder of the output tree for a link while the files
// go in, at whatever moment, must not get a single byte written outside the
// output folder; and a file that appears at a name while the extraction
// writes that name's file is a conflict like any other, never replaced
// unasked.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>

#include "base/text.h"
#include "format/container.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Decrypt;
using testing::DecryptInfo;
using testing::Encrypt;
using testing::MakeLink;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::UnderWine;
using testing::WriteBytes;
using testing::WriteText;

const std::string kVictimText = "the only copy, elsewhere";

// Calls `before` ahead of every call an extraction makes into the output
// tree: each folder opened, each name looked at, each file made and each
// file put in place. With `unnamed`, the tree makes files without a name
// where the system can, which the workers write.
class HookedFileSystem final : public testing::ForwardingFileSystem {
 public:
  using Hook = std::function<void(const char* call)>;
  HookedFileSystem(Hook before, bool unnamed) : before_(std::move(before)), unnamed_(unnamed) {}

 protected:
  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<HookedFolder>(std::move(folder), *this);
  }

 private:
  class HookedFile final : public testing::ForwardingNewFile {
   public:
    HookedFile(std::unique_ptr<NewFile> inner, HookedFileSystem& owner)
        : ForwardingNewFile(std::move(inner)), owner_(owner) {}
    PlaceResult Place(Folder& folder, std::u16string_view name, const Placement& placement,
                      Durability durability) override {
      owner_.before_("place");
      return ForwardingNewFile::Place(folder, name, placement, durability);
    }

   private:
    HookedFileSystem& owner_;
  };

  class HookedFolder final : public testing::ForwardingFolder {
   public:
    HookedFolder(std::unique_ptr<Folder> inner, HookedFileSystem& owner)
        : ForwardingFolder(std::move(inner),
                           [&owner](std::unique_ptr<Folder> child) -> std::unique_ptr<Folder> {
                             return std::make_unique<HookedFolder>(std::move(child), owner);
                           }),
          owner_(owner) {}
    OpenResult OpenFolder(std::u16string_view name, bool create, std::unique_ptr<Folder>* folder,
                          bool* created, SystemError* error) override {
      owner_.before_("open folder");
      return ForwardingFolder::OpenFolder(name, create, folder, created, error);
    }
    EntryKind Entry(std::u16string_view name, FileIdentity* identity) override {
      owner_.before_("entry");
      return ForwardingFolder::Entry(name, identity);
    }
    std::unique_ptr<NewFile> CreateTemporary(SystemError* error) override {
      owner_.before_("temporary");
      auto file = inner().CreateTemporary(error);
      if (!file) return file;
      return std::make_unique<HookedFile>(std::move(file), owner_);
    }
    std::unique_ptr<NewFile> CreateUnnamed() override {
      if (!owner_.unnamed_) return nullptr;
      // Made on a worker: the hook runs on the caller's thread only.
      auto file = inner().CreateUnnamed();
      if (!file) return file;
      return std::make_unique<HookedFile>(std::move(file), owner_);
    }

   private:
    HookedFileSystem& owner_;
  };

  Hook before_;
  bool unnamed_;
};

struct Way {
  unsigned threads;
  bool unnamed;
};
constexpr Way kWays[] = {{1, false}, {2, false}, {1, true}, {2, true}};

// A container of top/sub/{big.bin, note.txt}, and a folder elsewhere that
// holds a file of the same name as each.
class SwappedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in" / "top" / "sub");
    WriteBytes(dir / "in" / "top" / "sub" / "big.bin", PatternBytes(600000, 5, false));
    WriteText(dir / "in" / "top" / "sub" / "note.txt", "note");
    RecordingEvents events;
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "top", dir / "top.vqt", "pw"),
              ArchiveResult::kSuccess);
    fs::create_directory(victim);
    WriteText(victim / "big.bin", kVictimText);
    WriteText(victim / "note.txt", kVictimText);
    before_ = TreeContents(victim);
  }

  // What an attacker does once the extraction has made out/top/sub: moves
  // it away and puts a link to the victim in its place (or, before it
  // exists, just the link).
  void Swap(const fs::path& out) {
    const fs::path sub = out / "top" / "sub";
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(sub, ec))) fs::rename(sub, out / "top" / "moved", ec);
    if (!fs::exists(fs::symlink_status(sub, ec)) && fs::is_directory(out / "top", ec)) {
      ASSERT_TRUE(MakeLink(sub, victim));
    }
  }

  void ExpectVictimUntouched() {
    EXPECT_EQ(TreeContents(victim), before_);
    for (const auto& entry : fs::directory_iterator(victim)) {
      EXPECT_NE(entry.path().filename().string().rfind("~tv", 0), 0u) << entry.path();
    }
  }

  ScratchFolder dir;
  const fs::path victim = dir / "victim";

 private:
  std::vector<std::pair<std::string, Bytes>> before_;
};

// The swap is made before each call the extraction makes in turn, once per
// run, until a run makes fewer calls than the swap waits for.
TEST_F(SwappedFolders, ASwapBeforeAnyCallWritesNothingThroughTheLink) {
  for (const Way& way : kWays) {
    for (int swap_at = 0;; ++swap_at) {
      SCOPED_TRACE(std::to_string(way.threads) + " threads" + (way.unnamed ? ", unnamed" : "") +
                   ", swap before call " + std::to_string(swap_at));
      const fs::path out = dir / "out";
      testing::RemoveTree(out);
      fs::create_directory(out);
      int calls = 0;
      bool swapped = false;
      HookedFileSystem hooked(
          [&](const char*) {
            if (calls++ == swap_at) {
              Swap(out);
              swapped = true;
            }
          },
          way.unnamed);
      RecordingEvents events;
      DecryptInfo info;
      const ArchiveResult result =
          Decrypt(hooked, events, dir / "top.vqt", out, "pw", 0, &info, way.threads);
      ExpectVictimUntouched();
      if (!swapped) {
        EXPECT_EQ(result, ArchiveResult::kSuccess);
        break;
      }
      // Either the link was there before the folder was opened (refused by
      // name), or the files went on into the folder that was opened,
      // wherever it has been moved. Wine renames by path, not by handle:
      // there the file that went to a moved folder fails instead.
      if (result == ArchiveResult::kSuccess) {
        // Swapped too early to matter (nothing to move, nowhere to link),
        // or too late: the files are where they went.
        const fs::path went =
            fs::exists(out / "top" / "moved") ? out / "top" / "moved" : out / "top" / "sub";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(went)));
        EXPECT_EQ(ReadBytes(went / "big.bin"), PatternBytes(600000, 5, false));
      } else {
        EXPECT_EQ(result, ArchiveResult::kRecordFailed);
        if (!UnderWine()) {
          EXPECT_EQ(info.failure, RecordFailure::kLinkInTheWay);
        }
      }
    }
  }
}

#ifndef _WIN32
// A second process watches for out/top/sub and swaps it for a link the
// moment it appears, while a large file is extracted into it.
TEST_F(SwappedFolders, ARacingProcessCannotRedirectTheExtraction) {
  WriteBytes(dir / "in" / "top" / "sub" / "big.bin", PatternBytes(24 << 20, 6, false));
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "top", dir / "top.vqt", "pw"),
            ArchiveResult::kSuccess);
  for (unsigned threads : {1u, 2u}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(threads) + " threads, round " + std::to_string(round));
      const fs::path out = dir / "out";
      testing::RemoveTree(out);
      fs::create_directory(out);
      const std::string sub = (out / "top" / "sub").string();
      const std::string moved = (out / "top" / "moved").string();
      const std::string target = victim.string();
      const pid_t racer = ::fork();
      ASSERT_GE(racer, 0);
      if (racer == 0) {
        // Only system calls from here: the parent's other threads are gone.
        for (;;) {
          struct stat st {};
          if (::lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
              ::rename(sub.c_str(), moved.c_str()) == 0) {
            ::_exit(::symlink(target.c_str(), sub.c_str()) == 0 ? 0 : 1);
          }
        }
      }
      DecryptInfo info;
      const ArchiveResult result =
          Decrypt(NativeFileSystem(), events, dir / "top.vqt", out, "pw", 0, &info, threads);
      ::kill(racer, SIGKILL);
      int status = 0;
      ::waitpid(racer, &status, 0);
      ExpectVictimUntouched();
      if (result == ArchiveResult::kSuccess && fs::exists(out / "top" / "moved")) {
        EXPECT_EQ(fs::file_size(out / "top" / "moved" / "big.bin"), 24u << 20);
      }
    }
  }
}
#endif

// A file that appears at a name while that name's file is being extracted
// is asked about like one that was there from the start; kept, it stays.
TEST(AppearingFiles, AFileThatAppearsWhileItsNameIsWrittenIsAConflict) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  const Bytes data = PatternBytes(300000, 7, false);
  WriteBytes(dir / "in" / "data.bin", data);
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / "data.bin", dir / "data.vqt", "pw"),
            ArchiveResult::kSuccess);
  struct Case {
    const char* what;
    int confirm_overwrite;
    std::deque<ConfirmResult> answers;
    ArchiveResult result;
    bool replaced;
  };
  const Case cases[] = {
      {"kept", 1, {ConfirmResult::kKeep}, ArchiveResult::kSuccess, false},
      {"kept with all later ones", 1, {ConfirmResult::kKeepAll}, ArchiveResult::kSuccess, false},
      {"cancelled", 1, {ConfirmResult::kCancel}, ArchiveResult::kAborted, false},
      {"replaced when the user says so",
       1,
       {ConfirmResult::kReplace},
       ArchiveResult::kSuccess,
       true},
      // Without questions every file replaces what it finds, as always.
      {"replaced when nothing is asked", 0, {}, ArchiveResult::kSuccess, true},
  };
  for (const Way& way : kWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (way.unnamed ? ", unnamed" : "") + ", " +
                   std::to_string(way.threads) + " threads");
      const fs::path out = dir / "out";
      testing::RemoveTree(out);
      fs::create_directory(out);
      bool appeared = false;
      HookedFileSystem hooked(
          [&](const char* call) {
            if (std::string_view(call) != "place" || appeared) return;
            WriteText(out / "data.bin", "newcomer");
            appeared = true;
          },
          way.unnamed);
      RecordingEvents events;
      events.overwrite_answers = c.answers;
      DecryptInfo info;
      EXPECT_EQ(Decrypt(hooked, events, dir / "data.vqt", out, "pw", c.confirm_overwrite, &info,
                        way.threads),
                c.result);
      EXPECT_EQ(events.asked, c.confirm_overwrite == 1 ? std::vector<std::u16string>{u"data.bin"}
                                                       : std::vector<std::u16string>{});
      const Bytes newcomer = {'n', 'e', 'w', 'c', 'o', 'm', 'e', 'r'};
      EXPECT_EQ(ReadBytes(out / "data.bin"), c.replaced ? data : newcomer);
      EXPECT_EQ(info.skipped, !c.replaced && c.result == ArchiveResult::kSuccess);
      EXPECT_EQ(TreeContents(out).size(), 1u);
    }
  }
}

// The same for the container being written: a file that appears at its
// name while it is written is asked about (the job's question, by message)
// and kept unless the user says yes.
TEST(AppearingFiles, AFileThatAppearsAtTheContainersNameIsAskedAbout) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  WriteBytes(dir / "in" / "data.bin", PatternBytes(300000, 8, false));
  for (const int reply : {kReplyNo, kReplyYes}) {
    SCOPED_TRACE(reply == kReplyYes ? "replaced" : "kept");
    fs::remove(dir / "data.vqt");
    bool appeared = false;
    HookedFileSystem hooked(
        [&](const char* call) {
          if (std::string_view(call) != "place" || appeared) return;
          WriteText(dir / "data.vqt", "newcomer");
          appeared = true;
        },
        false);
    RecordingEvents events;
    events.message_reply = reply;
    CSelfExtractor writer(hooked, events);
    writer.AddRecord({RecordKind::kFile, u"data.bin", 300000, 0, 0});
    writer.SetSourceFolder(U16(dir / "in"));
    writer.SetPassword("pw");
    testing::TestPrefixes prefixes;
    JobOptions options;
    options.confirm_overwrite = 1;
    const ArchiveResult result =
        writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "data.vqt"), options);
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0].id, message_id::kReplaceExistingFile);
    if (reply == kReplyYes) {
      EXPECT_EQ(result, ArchiveResult::kSuccess);
      EXPECT_GT(fs::file_size(dir / "data.vqt"), 1000u);
    } else {
      EXPECT_EQ(result, ArchiveResult::kOverwriteCancelled);
      EXPECT_EQ(ReadBytes(dir / "data.vqt"), Bytes({'n', 'e', 'w', 'c', 'o', 'm', 'e', 'r'}));
    }
    EXPECT_EQ(TreeContents(dir.path()).size(), 3u) << "the source, its folder and the container";
  }
}

// The file the user agreed to replace is swapped for another before the
// new one goes in: the other one is asked about in turn, and stays.
TEST(AppearingFiles, TheFileAskedAboutIsTheOnlyOneReplaced) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  WriteText(dir / "in" / "data.bin", "new contents");
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / "data.bin", dir / "data.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  WriteText(dir / "out" / "data.bin", "asked about");
  bool swapped = false;
  HookedFileSystem hooked(
      [&](const char* call) {
        if (std::string_view(call) != "place" || swapped) return;
        fs::remove(dir / "out" / "data.bin");
        WriteText(dir / "out" / "data.bin", "swapped");
        swapped = true;
      },
      false);
  RecordingEvents events;
  events.overwrite_answers = {ConfirmResult::kReplace, ConfirmResult::kKeep};
  DecryptInfo info;
  EXPECT_EQ(Decrypt(hooked, events, dir / "data.vqt", dir / "out", "pw", 1, &info),
            ArchiveResult::kSuccess);
  EXPECT_EQ(events.asked.size(), 2u);
  EXPECT_EQ(ReadBytes(dir / "out" / "data.bin"), Bytes({'s', 'w', 'a', 'p', 'p', 'e', 'd'}));
  EXPECT_TRUE(info.skipped);
}

// A link at a file's name is something there, even one that leads nowhere:
// it is asked about, and kept it stays a link.
TEST(AppearingFiles, ALinkAtTheNameIsAnExistingEntry) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not show a link that leads nowhere";
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  WriteText(dir / "in" / "data.bin", "new contents");
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / "data.bin", dir / "data.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  ASSERT_TRUE(MakeLink(dir / "out" / "data.bin", dir / "nowhere"));
  RecordingEvents events;
  events.overwrite_answers = {ConfirmResult::kKeep};
  DecryptInfo info;
  EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "data.vqt", dir / "out", "pw", 1, &info),
            ArchiveResult::kSuccess);
  EXPECT_EQ(events.asked, std::vector<std::u16string>{u"data.bin"});
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "data.bin"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace tarnvault
