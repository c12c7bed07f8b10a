#include "jobs/job_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "format/text.h"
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

std::u16string Sep() { return std::u16string(1, kPathSeparator); }

TEST(Direction, FollowsTheTrailerAndTheExtension) {
  ScratchFolder dir;
  fs::create_directory(dir / "folder");
  WriteText(dir / "plain.txt", "text");
  WriteText(dir / "fake.exe", "MZ but no trailer");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "plain.txt", dir / "c.vqt", "pw"), ArchiveResult::kSuccess);
  // Capitals in a name of their own: Windows names ignore case.
  fs::create_directory(dir / "caps");
  fs::copy_file(dir / "c.vqt", dir / "caps" / "C.VQT");
  for (const char* name : {"c.exe", "c.bak", "c.vqt.txt"}) fs::copy_file(dir / "c.vqt", dir / name);

  struct Case {
    const char* name;
    JobDirection expected;
  };
  for (const Case& c : {Case{"folder", JobDirection::kEncrypt}, Case{"plain.txt", JobDirection::kEncrypt},
                        Case{"fake.exe", JobDirection::kEncrypt}, Case{"c.vqt", JobDirection::kDecrypt},
                        Case{"caps/C.VQT", JobDirection::kDecrypt}, Case{"c.exe", JobDirection::kDecrypt},
                        Case{"c.bak", JobDirection::kEncrypt}, Case{"c.vqt.txt", JobDirection::kEncrypt}}) {
    EXPECT_EQ(DecideDirection(NativeFileSystem(), U16(dir / c.name)), c.expected) << c.name;
  }
}

TEST(Records, RefuseTheProgramItselfEmptyFoldersAndUnreadableFiles) {
  ScratchFolder dir;
  fs::create_directories(dir / "tree" / "sub");
  WriteText(dir / "tree" / "a.txt", "a");
  WriteText(dir / "tree" / "sub" / "b.txt", "b");
  WriteText(dir / "prog.exe", "program");

  RecordList good = MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), U16(dir / "prog.exe"));
  EXPECT_EQ(good.problem, RecordListProblem::kNone);
  EXPECT_EQ(good.records.size(), 6u);

  EXPECT_EQ(MakeEncryptRecords(NativeFileSystem(), U16(dir / "prog.exe"), U16(dir / "prog.exe")).problem,
            RecordListProblem::kProgramItself);
  // Inside a tree too: the tree holding the running program is refused.
  EXPECT_EQ(MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), U16(dir / "tree" / "sub" / "b.txt")).problem,
            RecordListProblem::kProgramItself);
  EXPECT_EQ(MakeEncryptRecords(NativeFileSystem(), U16(dir / "missing"), U16(dir / "prog.exe")).problem,
            RecordListProblem::kUnreadable);

  fs::create_directories(dir / "tree" / "sub" / "empty");
  const RecordList with_empty = MakeEncryptRecords(NativeFileSystem(), U16(dir / "tree"), u"");
  EXPECT_EQ(with_empty.problem, RecordListProblem::kEmptyFolder);
  EXPECT_TRUE(with_empty.records.empty());
}

TEST(OutputFolder, PrivateDiskThenConfiguredFolderThenTheSourceFolder) {
  Options options;
  const std::u16string source = u"base" + Sep() + u"plan.txt";
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"base");
  const std::u16string enc = u"enc";
  std::copy(enc.begin(), enc.end(), options.EncryptOutputFolder.begin());
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"enc");
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kDecrypt, source), u"base");
  options.OutputToPrivateDisk = 1;
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kDecrypt, source), u"X:\\");
  options.OutputToPrivateDisk = 2;  // only 1 means on
  EXPECT_EQ(ChooseOutputFolder(options, u"X:\\", JobDirection::kEncrypt, source), u"enc");
}

TEST(OutputPath, JoinsOnceWhetherOrNotTheFolderEndsWithASeparator) {
  const std::u16string file = u"in" + Sep() + u"plan.txt";
  EXPECT_EQ(EncryptOutputPath(u"out", file, false), u"out" + Sep() + u"plan.txt.vqt");
  EXPECT_EQ(EncryptOutputPath(u"out" + Sep(), file, true), u"out" + Sep() + u"plan.txt.exe");
  EXPECT_EQ(EncryptOutputPath(u"X:\\", u"C:\\data\\Docs\\", false), u"X:\\Docs.vqt");
}

TEST(EndMessages, SayOnlyWhatTheUserHasNotSeen) {
  struct Case {
    JobDirection direction;
    ArchiveResult result;
    int expected;  // 0: nothing
  };
  const JobDirection e = JobDirection::kEncrypt;
  const JobDirection d = JobDirection::kDecrypt;
  for (const Case& c :
       {Case{e, ArchiveResult::kSuccess, 0}, Case{e, ArchiveResult::kAborted, 0},
        Case{e, ArchiveResult::kOverwriteCancelled, 0}, Case{e, ArchiveResult::kTooLarge, 69},
        Case{e, ArchiveResult::kSourceUnreadable, 56}, Case{e, ArchiveResult::kOutputFailed, 56},
        Case{e, ArchiveResult::kPrefixMissing, 56}, Case{d, ArchiveResult::kSuccess, 0},
        Case{d, ArchiveResult::kWrongPassword, 0}, Case{d, ArchiveResult::kAborted, 0},
        Case{d, ArchiveResult::kRecordFailed, 56}, Case{d, ArchiveResult::kInvalidDirectory, 124},
        Case{e, ArchiveResult::kInvalidDirectory, 56},
        Case{e, ArchiveResult::kInvalidPassword, 125}}) {
    const auto message = EndMessageFor(c.direction, c.result);
    EXPECT_EQ(message ? message->id : 0, c.expected) << static_cast<int>(c.result);
  }
  EXPECT_EQ(EndMessageFor(e, ArchiveResult::kTooLarge)->icon, MessageIcon::kWarning);
}

TEST(Verify, ReadsTheWholeContainerBackAndNoticesDamage) {
  ScratchFolder dir;
  WriteBytes(dir / "f.bin", testing::PatternBytes(30000, 3));
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "f.bin", dir / "f.bin.vqt", "pw"), ArchiveResult::kSuccess);
  EXPECT_EQ(VerifyContainer(NativeFileSystem(), U16(dir / "f.bin.vqt"), "pw"), ArchiveResult::kSuccess);
  EXPECT_EQ(TreeContents(dir.path()).size(), 2u) << "verifying writes nothing";
  Bytes damaged = ReadBytes(dir / "f.bin.vqt");
  damaged[damaged.size() / 2] ^= 1;
  WriteBytes(dir / "f.bin.vqt", damaged);
  EXPECT_NE(VerifyContainer(NativeFileSystem(), U16(dir / "f.bin.vqt"), "pw"), ArchiveResult::kSuccess);
}

}  // namespace
}  // namespace tarnvault
