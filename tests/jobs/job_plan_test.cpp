/*
 * Tests the job-planning layer. It covers deciding between encrypting and decrypting a path,
 * building the record list for a drop and refusing what cannot go into it, choosing the output
 * folder and file name, and mapping archive results to end-of-job messages. It also covers reading
 * a written container back against its list, scaling the overall progress bar, and deleting
 * originals after encryption. Tests that touch disk build real files in a scratch folder, and a
 * few wrap the native file system in forwarding file systems that inject entries or change the
 * tree partway through a walk. The deletion tests share one helper that lists and encrypts a tree
 * through the writer, because deletion needs the records and source stamps the writer saw.
 */
#include "jobs/job_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "base/text.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Encrypt;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;
using testing::WriteText;

// One platform separator as a string, so expected paths are built the same way the code under test
// joins them.
std::u16string Sep() { return std::u16string(1, kPathSeparator); }

// By the table below, only a file holding a real container with a .vqt or .exe extension (in any
// case) decrypts. Folders, plain files, an .exe without the trailer and a container under any
// other extension all encrypt.
TEST(Direction, FollowsTheTrailerAndTheExtension) {
  ScratchFolder dir;
  fs::create_directory(dir / "folder");
  WriteText(dir / "plain.txt", "text");
  WriteText(dir / "fake.exe", "MZ but no trailer");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "plain.txt", dir / "c.vqt", "pw"),
            ArchiveResult::kSuccess);
  // Capitals in a name of their own: Windows names ignore case.
  fs::create_directory(dir / "caps");
  fs::copy_file(dir / "c.vqt", dir / "caps" / "C.VQT");
  // The same container bytes under other extensions: only the extension separates the decrypting
  // cases from the encrypting ones.
  for (const char* name : {"c.exe", "c.bak", "c.vqt.txt"}) fs::copy_file(dir / "c.vqt", dir / name);

  struct Case {
    const char* name;
    JobDirection expected;
  };
  for (const Case& c :
       {Case{"folder", JobDirection::kEncrypt}, Case{"plain.txt", JobDirection::kEncrypt},
        Case{"fake.exe", JobDirection::kEncrypt}, Case{"c.vqt", JobDirection::kDecrypt},
        Case{"caps/C.VQT", JobDirection::kDecrypt}, Case{"c.exe", JobDirection::kDecrypt},
        Case{"c.bak", JobDirection::kEncrypt}, Case{"c.vqt.txt", JobDirection::kEncrypt}}) {
    // The case name is streamed so a failure says which entry broke.
    EXPECT_EQ(DecideDirection(NativeFileSystem(), U16(dir / c.name)), c.expected) << c.name;
  }
}

TEST(Records, RefuseTheProgramItselfEmptyFoldersAndUnreadableFiles) {
  ScratchFolder dir;
  fs::create_directories(dir / "tree" / "sub");
  WriteText(dir / "tree" / "a.txt", "a");
  WriteText(dir / "tree" / "sub" / "b.txt", "b");
  WriteText(dir / "prog.exe", "program");

  RecordList good =
      MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), U16(dir / "prog.exe"));
  EXPECT_EQ(good.problem, RecordListProblem::kNone);
  // Six records: the begin and end of `tree`, `a.txt`, the begin and end of `sub`, and `b.txt`.
  EXPECT_EQ(good.records.size(), 6u);

  EXPECT_EQ(
      MakeEncryptRecords(NativeFileSystem(), U16(dir / "prog.exe"), U16(dir / "prog.exe")).problem,
      RecordListProblem::kProgramItself);
  // Inside a tree too: the tree holding the running program is refused.
  EXPECT_EQ(
      MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), U16(dir / "tree" / "sub" / "b.txt"))
          .problem,
      RecordListProblem::kProgramItself);
  // A source that does not exist is reported as unreadable, not as an empty list.
  EXPECT_EQ(
      MakeEncryptRecords(NativeFileSystem(), U16(dir / "missing"), U16(dir / "prog.exe")).problem,
      RecordListProblem::kUnreadable);

  fs::create_directories(dir / "tree" / "sub" / "empty");
  // An empty program path matches nothing here, so the only problem left to find is the empty
  // subfolder. One empty folder anywhere refuses the whole tree and leaves no records.
  const RecordList with_empty = MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), u"");
  EXPECT_EQ(with_empty.problem, RecordListProblem::kEmptyFolder);
  EXPECT_TRUE(with_empty.records.empty());
}

TEST(Records, ALinkToAFolderInTheTreeIsRefusedByName) {
  ScratchFolder dir;
  fs::create_directories(dir / "tree" / "sub");
  WriteText(dir / "tree" / "sub" / "b.txt", "b");
  // The link points back up at the tree, so following it would loop. The refusal names the link's
  // own path, not its target.
  ASSERT_TRUE(testing::MakeLink(dir / "tree" / "sub" / "back", dir / "tree"));
  const RecordList list = MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), u"");
  EXPECT_EQ(list.problem, RecordListProblem::kLinkedFolder);
  EXPECT_TRUE(list.records.empty());
  const std::optional<UserMessage> message = RecordListMessage(list);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, message_id::kFolderLink);
  EXPECT_EQ(message->args, std::vector<std::u16string>{U16(dir / "tree" / "sub" / "back")});
}

// What the listing found to be a pipe, a device or a socket (each half of
// the file system tests finding them) is refused with its name.
TEST(Records, APipeOrADeviceInTheTreeIsRefusedByName) {
  // Forwards the real listing, then adds one entry named `device` of a kind the listing must
  // refuse.
  class WithADevice : public testing::ForwardingFileSystem {
   public:
    bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                    SystemError* error) override {
      bool more = true;
      // `more` records the sink's last answer, so the extra entry is sent only if the sink never
      // asked the listing to stop.
      const FolderEntrySink passing = [&](const FolderEntry& entry) { return more = sink(entry); };
      if (!ForwardingFileSystem::ListFolder(path, passing, error)) return false;
      if (more) sink({u"device", false, false, true});
      return true;
    }
  } fs;
  ScratchFolder dir;
  fs::create_directories(dir / "tree");
  WriteText(dir / "tree" / "a.txt", "a");
  const RecordList list = MakeEncryptRecords(fs, U16(dir / "tree"), u"");
  EXPECT_EQ(list.problem, RecordListProblem::kSpecialFile);
  EXPECT_TRUE(list.records.empty());
  const std::optional<UserMessage> message = RecordListMessage(list);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, message_id::kNotFileOrFolder);
  EXPECT_EQ(message->args, std::vector<std::u16string>{U16(dir / "tree" / "device")});
}

TEST(OutputFolder, PrivateDiskThenConfiguredFolderThenTheSourceFolder) {
  Options options;
  const std::u16string source = u"base" + Sep() + u"plan.txt";
  // With default options the output goes next to the source, into its parent `base`.
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"base");
  const std::u16string enc = u"enc";
  // `EncryptOutputFolder` is a fixed character buffer, so the name is copied in rather than
  // assigned.
  std::copy(enc.begin(), enc.end(), options.EncryptOutputFolder.begin());
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"enc");
  // The configured folder applies only to encryption, and decryption still writes beside the
  // source.
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kDecrypt, source), u"base");
  options.OutputToPrivateDisk = 1;
  // The private disk, when exactly 1, overrides both the configured folder and the source folder.
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kDecrypt, source), u"X:\\");
  options.OutputToPrivateDisk = 2;  // only 1 means on
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"enc");
}

TEST(OutputPath, JoinsOnceWhetherOrNotTheFolderEndsWithASeparator) {
  const std::u16string file = u"in" + Sep() + u"plan.txt";
  // The flag chooses `.exe` over `.vqt`. The separator appears once whether or not the folder
  // already ends with one.
  EXPECT_EQ(EncryptOutputPath(u"out", file, false), u"out" + Sep() + u"plan.txt.vqt");
  EXPECT_EQ(EncryptOutputPath(u"out" + Sep(), file, true), u"out" + Sep() + u"plan.txt.exe");
  // A source ending in a separator is named by its last component, so `Docs` becomes `Docs.vqt`
  // directly under the drive root.
  EXPECT_EQ(EncryptOutputPath(u"X:\\", u"C:\\data\\Docs\\", false), u"X:\\Docs.vqt");
}

// Results the user has already seen or chosen (success, abort, cancelled overwrite, wrong
// password) give no message. Several failures share id 56, while a record failure's kind and the
// direction pick a more specific one. For example, an invalid directory gives 124 when decrypting
// but 56 when encrypting.
TEST(EndMessages, SayOnlyWhatTheUserHasNotSeen) {
  struct Case {
    JobDirection direction;
    ArchiveResult result;
    int expected;  // 0: nothing
    RecordFailure failure = RecordFailure::kNone;
  };
  const JobDirection e = JobDirection::kEncrypt;
  const JobDirection d = JobDirection::kDecrypt;
  for (const Case& c : {Case{e, ArchiveResult::kSuccess, 0},
                        Case{e, ArchiveResult::kAborted, 0},
                        Case{e, ArchiveResult::kOverwriteCancelled, 0},
                        Case{e, ArchiveResult::kTooLarge, 69},
                        Case{e, ArchiveResult::kSourceUnreadable, 56},
                        Case{e, ArchiveResult::kOutputFailed, 56},
                        Case{e, ArchiveResult::kPrefixMissing, 56},
                        Case{d, ArchiveResult::kSuccess, 0},
                        Case{d, ArchiveResult::kWrongPassword, 0},
                        Case{d, ArchiveResult::kAborted, 0},
                        Case{d, ArchiveResult::kRecordFailed, 56},
                        Case{d, ArchiveResult::kInvalidDirectory, 124},
                        Case{e, ArchiveResult::kInvalidDirectory, 56},
                        Case{e, ArchiveResult::kInvalidPassword, 125},
                        Case{e, ArchiveResult::kSourceChanged, 135},
                        Case{d, ArchiveResult::kRecordFailed, 136, RecordFailure::kDamaged},
                        Case{d, ArchiveResult::kRecordFailed, 56, RecordFailure::kCreateFailed},
                        Case{d, ArchiveResult::kRecordFailed, 56, RecordFailure::kWriteFailed},
                        Case{d, ArchiveResult::kDirectoryTooLarge, 137},
                        Case{e, ArchiveResult::kDirectoryTooLarge, 137}}) {
    const auto message = EndMessageFor(c.direction, c.result, c.failure);
    // A missing message is compared as 0, and the result's number is streamed to identify the
    // failing case.
    EXPECT_EQ(message ? message->id : 0, c.expected) << static_cast<int>(c.result);
  }
  // Too large is a warning, while a source that changed during reading is an error carrying the
  // file's name.
  EXPECT_EQ(EndMessageFor(e, ArchiveResult::kTooLarge)->icon, MessageIcon::kWarning);
  // A file that changed while it was read is named.
  const auto changed =
      EndMessageFor(e, ArchiveResult::kSourceChanged, RecordFailure::kNone, u"plan.txt");
  EXPECT_EQ(changed->args, std::vector<std::u16string>{u"plan.txt"});
  EXPECT_EQ(changed->icon, MessageIcon::kError);

  // A tree the listing finds too large for one container is told as the
  // writer's refusal is.
  RecordList too_large;
  // A list refused as too large during listing must produce the same id, icon and arguments as the
  // writer's refusal, so the user sees one message whichever stage catches it.
  too_large.problem = RecordListProblem::kDirectoryTooLarge;
  const auto listed = RecordListMessage(too_large);
  const auto written = EndMessageFor(e, ArchiveResult::kDirectoryTooLarge);
  ASSERT_TRUE(listed.has_value() && written.has_value());
  EXPECT_EQ(listed->id, written->id);
  EXPECT_EQ(listed->icon, written->icon);
  EXPECT_EQ(listed->args, written->args);
}

// The container is read back against the list it was written from: damage
// in the data, and a directory that is not that list, both fail; the list
// comes back either way.
TEST(Verify, ReadsTheWholeContainerBackAgainstTheWrittenList) {
  ScratchFolder dir;
  // A 30000-byte patterned file gives a single file record with real packed data to check.
  WriteBytes(dir / "f.bin", testing::PatternBytes(30000, 3));
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "f.bin", dir / "f.bin.vqt", "pw"),
            ArchiveResult::kSuccess);
  ContainerRecordList written;
  {
    CSelfExtractor reader(NativeFileSystem(), events);
    ASSERT_EQ(reader.ReadDirectory(U16(dir / "f.bin.vqt")), ArchiveResult::kSuccess);
    // The directory is read back by the reader itself, so `written` is exactly what the container
    // holds.
    written = reader.TakeRecords();
  }
  EXPECT_EQ(VerifyContainer(NativeFileSystem(), U16(dir / "f.bin.vqt"), "pw", &written),
            ArchiveResult::kSuccess);
  EXPECT_EQ(written.size(), 1u);
  // Only `f.bin` and its container are in the folder afterwards.
  EXPECT_EQ(TreeContents(dir.path()).size(), 2u) << "verifying writes nothing";

  // Same size, packed size and offset but a different name, so only the directory comparison can
  // fail. The list still comes back with its one record.
  ContainerRecordList other{
      {RecordKind::kFile, u"g.bin", written[0].size, written[0].packed_size, written[0].offset}};
  EXPECT_EQ(VerifyContainer(NativeFileSystem(), U16(dir / "f.bin.vqt"), "pw", &other),
            ArchiveResult::kInvalidDirectory);
  EXPECT_EQ(other.size(), 1u);

  Bytes damaged = ReadBytes(dir / "f.bin.vqt");
  // One bit flipped at the container's midpoint. Any result other than success is accepted, since
  // which check catches it is not fixed here.
  damaged[damaged.size() / 2] ^= 1;
  WriteBytes(dir / "f.bin.vqt", damaged);
  EXPECT_NE(VerifyContainer(NativeFileSystem(), U16(dir / "f.bin.vqt"), "pw", &written),
            ArchiveResult::kSuccess);
  EXPECT_EQ(written.size(), 1u);
}

// Progress is counted in hundredths of a record. For 21,474,836 records that is 2,147,483,600
// units, which still fits an int, so the range is exact. One more record gives 2,147,483,700, past
// the int maximum, so the range must be scaled and only its bounds are checked.
TEST(Progress, TheOverallBarFitsItsRangeForAnyRecordCount) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  struct Case {
    std::uint64_t records;
    int range;  // 0: anything up to kLargest
  };
  for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{21'474'836, 2'147'483'600},
                        Case{21'474'837, 0}, Case{0xFFFFFFFFu, 0}}) {
    SCOPED_TRACE(c.records);
    const ProgressScale scale(c.records);
    // An exact range is checked only where the table gives one, or for zero records, whose range
    // must be 0.
    if (c.range != 0 || c.records == 0) {
      EXPECT_EQ(scale.range(), c.range);
    }
    EXPECT_GE(scale.range(), 0);
    EXPECT_LE(scale.range(), kLargest);
    // Never backwards and never past the end, in steps of a record's percent.
    const std::uint64_t total = c.records * 100;
    int last = 0;
    for (std::uint64_t step : {std::uint64_t{0}, total / 3, total / 2,
                               total - std::min<std::uint64_t>(total, 1), total}) {
      // The step is split into whole records done and the percent of the current one.
      const int position = scale.Position(step / 100, static_cast<int>(step % 100));
      EXPECT_GE(position, last);
      EXPECT_LE(position, scale.range());
      last = position;
    }
    // Reporting every record done lands exactly on the end of the range.
    EXPECT_EQ(scale.Position(c.records, 0), scale.range());
  }
}

namespace deletion {

// Encrypts `tree` into `output` and returns what the writer saw.
struct Written {
  ContainerRecordList records;
  SourceStamps stamps;
};

// Lists the tree with default options and writes it with the source folder set to the tree's
// parent. That parent is the same folder the tests later pass to `DeleteEncryptedOriginals`.
Written EncryptTree(const fs::path& tree, const fs::path& output) {
  RecordingEvents events;
  CSelfExtractor writer(NativeFileSystem(), events);
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  EXPECT_EQ(
      BuildRecordList(NativeFileSystem(), U16(tree), ListOptions{}, &records, &failed, &error),
      ListResult::kOk);
  writer.SetRecords(std::move(records));
  writer.SetSourceFolder(std::u16string(ParentPath(U16(tree))));
  writer.SetPassword("pw");
  testing::TestPrefixes prefixes;
  EXPECT_EQ(writer.CreateOutput(prefixes, kContainerPrefixResource, U16(output), JobOptions{}),
            ArchiveResult::kSuccess);
  Written written;
  // The writer yields views, so each record is turned into an owned copy before the writer goes
  // away.
  for (const RecordView record : writer.records()) written.records.push_back(record.ToRecord());
  written.stamps = writer.source_stamps();
  return written;
}

TEST(DeleteAfterEncrypt, DeletesExactlyWhatWentInAndOnlyWhileUnchanged) {
  ScratchFolder dir;
  const fs::path tree = dir / "T";
  fs::create_directories(tree / "sub");
  fs::create_directories(tree / "keep");
  fs::create_directories(tree / "sub2");
  WriteText(tree / "a.txt", "a");
  WriteText(tree / "sub" / "b.txt", "b");
  WriteText(tree / "sub" / "c.txt", "c");
  WriteText(tree / "keep" / "d.txt", "d");
  WriteText(tree / "sub2" / "e.txt", "e");
  // The output folder lies inside the dropped folder.
  const Written written = EncryptTree(tree, tree / "T.vqt");

  // Each change below exercises a different way a file can differ from its stamp: a new size, a
  // new write time with the same size, or a file that was never listed.
  WriteText(tree / "sub" / "c.txt", "c grew");  // changed size
  fs::last_write_time(tree / "keep" / "d.txt",  // same size, rewritten
                      fs::last_write_time(tree / "keep" / "d.txt") + std::chrono::seconds(5));
  WriteText(tree / "sub2" / "new.txt", "appeared later");  // never listed

  const DeletionReport report = DeleteEncryptedOriginals(NativeFileSystem(), U16(dir.path()),
                                                         written.records, written.stamps);
  std::vector<std::string> left;
  for (const auto& [name, bytes] : TreeContents(dir.path())) left.push_back(name);
  // The container lies inside `T` but was never listed, so it stays, and so do `T` and every
  // folder still holding something.
  EXPECT_EQ(left, (std::vector<std::string>{"T/", "T/T.vqt", "T/keep/", "T/keep/d.txt", "T/sub/",
                                            "T/sub/c.txt", "T/sub2/", "T/sub2/new.txt"}));
  EXPECT_EQ(report.deleted, 3u);  // a.txt, b.txt, e.txt
  // `sub2` is kept because `new.txt` was not in the list, even though its only listed file was
  // deleted.
  EXPECT_EQ(report.kept, 6u);     // c.txt, d.txt and the four folders that still hold something
}

TEST(DeleteAfterEncrypt, AnUnchangedTreeGoesWhole) {
  ScratchFolder dir;
  fs::create_directories(dir / "T" / "sub" / "deeper");
  WriteText(dir / "T" / "sub" / "deeper" / "x", "x");
  WriteText(dir / "T" / "y", "y");
  const Written written = EncryptTree(dir / "T", dir / "T.vqt");
  const DeletionReport report = DeleteEncryptedOriginals(NativeFileSystem(), U16(dir.path()),
                                                         written.records, written.stamps);
  EXPECT_EQ(report.kept, 0u);
  // Five deletions: `x`, `y`, and the folders `deeper`, `sub` and `T`, emptied from the inside
  // out.
  EXPECT_EQ(report.deleted, 5u);
  EXPECT_FALSE(fs::exists(dir / "T"));
  EXPECT_TRUE(fs::exists(dir / "T.vqt"));
  // Without stamps (a caller that never wrote) nothing is deleted.
  fs::create_directory(dir / "U");
  WriteText(dir / "U" / "z", "z");
  const ContainerRecordList records{{RecordKind::kFolderBegin, u"U", 0, 0, 0},
                                    {RecordKind::kFile, u"z", 1, 0, 0},
                                    {RecordKind::kFolderEnd, u"", 0, 0, 0}};
  // Empty stamps keep everything: the file `z` and folder `U` make the two kept.
  EXPECT_EQ(DeleteEncryptedOriginals(NativeFileSystem(), U16(dir.path()), records, {}).kept, 2u);
  EXPECT_TRUE(fs::exists(dir / "U" / "z"));
}

// A link to a file goes into the container as the file it points at; the
// deletion afterwards never reaches through it. (A link to a folder never
// gets that far: the tree is refused.)
TEST(DeleteAfterEncrypt, WhatALinkInTheTreePointsAtStays) {
  // Wine marks the host's links to folders as reparse points, but shows a
  // link to a file as a plain file (Windows marks both).
  if (testing::UnderWine()) GTEST_SKIP() << "Wine shows a link to a file as a plain file";
  ScratchFolder dir;
  fs::create_directories(dir / "T");
  fs::create_directories(dir / "elsewhere");
  WriteText(dir / "elsewhere" / "precious", "p");
  ASSERT_TRUE(testing::MakeLink(dir / "T" / "link", dir / "elsewhere" / "precious"));
  WriteText(dir / "T" / "own", "o");
  const Written written = EncryptTree(dir / "T", dir / "T.vqt");
  // `link` was written as the file it points at, but deletion must remove only what lies inside
  // `T`.
  DeleteEncryptedOriginals(NativeFileSystem(), U16(dir.path()), written.records, written.stamps);
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "precious"));
  EXPECT_FALSE(fs::exists(dir / "T" / "own"));
}

// A folder of the tree is swapped for a link to a copy of itself (same
// names, sizes and times) once the deletion has looked at it: the copy, which
// was never part of the drop, stays.
TEST(DeleteAfterEncrypt, AFolderSwappedForALinkMidwayLeadsNowhereElse) {
  ScratchFolder dir;
  fs::create_directories(dir / "T" / "sub");
  WriteText(dir / "T" / "sub" / "b.txt", "b");
  const Written written = EncryptTree(dir / "T", dir / "T.vqt");
  fs::create_directory(dir / "copy");
  fs::copy_file(dir / "T" / "sub" / "b.txt", dir / "copy" / "b.txt");
  // The copy's time matches the original's, so the copy passes on name, size and time alone.
  fs::last_write_time(dir / "copy" / "b.txt", fs::last_write_time(dir / "T" / "sub" / "b.txt"));

  // Swaps before the first look at a name inside T/sub.
  class Swapping final : public testing::ForwardingFileSystem {
   public:
    explicit Swapping(fs::path root) : root_(std::move(root)) {}

   protected:
    // Each folder the deletion opens is wrapped, and the lambda below wraps its children too, so
    // the swap can fire at any depth.
    std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
      return std::make_unique<SwappingFolder>(std::move(folder), root_);
    }

   private:
    class SwappingFolder final : public testing::ForwardingFolder {
     public:
      SwappingFolder(std::unique_ptr<Folder> inner, const fs::path& root)
          : ForwardingFolder(std::move(inner),
                             [&root](std::unique_ptr<Folder> child) -> std::unique_ptr<Folder> {
                               return std::make_unique<SwappingFolder>(std::move(child), root);
                             }),
            root_(root) {}
      // `symlink_status` does not follow links, so once `T/sub` is a link this check is false and
      // the swap happens only once.
      EntryKind Entry(std::u16string_view name, FileIdentity* identity) override {
        if (fs::is_directory(fs::symlink_status(root_ / "T" / "sub"))) {
          fs::rename(root_ / "T" / "sub", root_ / "moved");
          EXPECT_TRUE(testing::MakeLink(root_ / "T" / "sub", root_ / "copy"));
        }
        return ForwardingFolder::Entry(name, identity);
      }

     private:
      // Refers to the outer file system's `root_`, which outlives every folder it wraps.
      const fs::path& root_;
    };
    fs::path root_;
  } swapping(dir.path());

  DeleteEncryptedOriginals(swapping, U16(dir.path()), written.records, written.stamps);
  // The copy reached through the link was never part of the drop and must still hold its byte.
  EXPECT_EQ(ReadBytes(dir / "copy" / "b.txt"), Bytes{'b'});
}

}  // namespace deletion

}  // namespace
}  // namespace tarnvault
