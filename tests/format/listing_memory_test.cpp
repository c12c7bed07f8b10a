// What listing a dropped tree and writing its container cost. This program
// counts every allocation (support/counting_heap.cpp): listing a tree and
// writing it, as vqt and the job do, and the main window's size check of a
// drop, must never hold more than twice the directory the tree makes plus a
// small fixed part, whatever its shape; and a tree too large for one
// container is refused while it is listed, holding no more than the limit
// allows, not once it is held whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/drop_rules.h"
#include "base/text.h"
#include "format/container.h"
#include "support/counting_heap.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::U16;

// What listing and writing may hold besides twice the directory: the
// writer's compressor, its blocks and buffers, one piece of the directory
// as it is written, and small change.
constexpr std::size_t kFixedBytes = 2 << 20;

// Two ideographs per number: distinct names for up to 20,992^2 entries.
std::u16string TwoUnitName(std::size_t i) {
  return {static_cast<char16_t>(0x4E00 + i / 0x5200), static_cast<char16_t>(0x4E00 + i % 0x5200)};
}

std::u16string LongName(std::size_t i) {
  std::u16string name(255, u'x');
  const std::u16string unique = TwoUnitName(i);
  std::copy(unique.begin(), unique.end(), name.begin());
  return name;
}

// A tree that exists only in the listings it gives, so that its shape costs
// the test nothing: the dropped folder holds `top` entries named by `name`,
// all empty files or all folders; below each top folder, folders named "d"
// are nested `chain` deep. Everything else goes to the native file system.
class SyntheticTree : public testing::ForwardingFileSystem {
 public:
  struct Shape {
    std::size_t top = 0;
    std::function<std::u16string(std::size_t)> name;
    bool files = false;
    std::size_t chain = 0;
  };

  SyntheticTree(std::u16string root, Shape shape)
      : root_(std::move(root)), shape_(std::move(shape)) {}

  const std::u16string& root() const { return root_; }
  // Entries handed to a listing so far.
  std::size_t handed_out() const { return handed_out_; }

  PathKind Kind(const std::u16string& path) override {
    const int level = LevelOf(path);
    if (level < 0) return ForwardingFileSystem::Kind(path);
    return level == 1 && shape_.files ? PathKind::kFile : PathKind::kFolder;
  }

  std::optional<FileStamp> Stamp(const std::u16string& path) override {
    if (LevelOf(path) < 0) return ForwardingFileSystem::Stamp(path);
    return FileStamp{0, 1};
  }

  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    if (LevelOf(path) < 0) return ForwardingFileSystem::OpenRead(path, sharing, error);
    return std::make_unique<EmptyFile>();
  }

  bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                  SystemError* error) override {
    const int level = LevelOf(path);
    if (level < 0) return ForwardingFileSystem::ListFolder(path, sink, error);
    if (level == 0) {
      for (std::size_t i = 0; i < shape_.top; ++i) {
        ++handed_out_;
        if (!sink({shape_.name(i), !shape_.files, false, false})) return true;
      }
    } else if (static_cast<std::size_t>(level) <= shape_.chain) {
      ++handed_out_;
      sink({u"d", true, false, false});
    }
    return true;
  }

 private:
  class EmptyFile : public File {
   public:
    long long Read(void*, std::size_t) override { return 0; }
    bool Write(const void*, std::size_t) override { return false; }
    bool Seek(std::uint64_t position) override { return position == 0; }
    std::optional<std::uint64_t> Position() override { return 0; }
    std::optional<std::uint64_t> Size() override { return 0; }
    std::optional<FileStamp> Stamp() override { return FileStamp{0, 1}; }
    SystemError last_error() const override { return 0; }
  };

  // 0 for the root, 1 for a top entry, and one more for each "d" below;
  // -1 outside the tree.
  int LevelOf(std::u16string_view path) const {
    if (path.substr(0, root_.size()) != root_) return -1;
    path.remove_prefix(root_.size());
    int level = 0;
    for (const char16_t unit : path) level += unit == kPathSeparator ? 1 : 0;
    return path.empty() || path.front() == kPathSeparator ? level : -1;
  }

  std::u16string root_;
  Shape shape_;
  std::size_t handed_out_ = 0;
};

class Silent : public JobEvents {
 public:
  ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kCancel; }
  int ShowMessage(const UserMessage&) override { return kReplyNo; }
  void ShowFileError(const std::u16string&, SystemError) override {}
};

struct Encryption {
  ListResult listed = ListResult::kOk;
  ArchiveResult written = ArchiveResult::kSuccess;
  std::uint64_t directory = 0;  // the records' directory bytes
  std::size_t records = 0;
  std::size_t listing_peak = 0;  // the most held while listing
  std::size_t peak = 0;          // the most held while listing and writing
};

// Lists the tree and writes its container as vqt does, counting what is
// held beyond what was held before.
Encryption EncryptAndMeasure(SyntheticTree& tree, const fs::path& output,
                             const ListOptions& options = {}) {
  Encryption run;
  const std::size_t before = testing::HeapInUse();
  testing::ResetHeapPeak();
  {
    ContainerRecordList records;
    std::u16string failed;
    SystemError error = 0;
    run.listed = BuildRecordList(tree, tree.root(), options, &records, &failed, &error);
    run.listing_peak = testing::HeapPeak() - before;
    run.directory = records.directory_bytes();
    run.records = records.size();
    if (run.listed == ListResult::kOk) {
      Silent events;
      CSelfExtractor writer(tree, events);
      writer.SetThreads(1);
      writer.SetRecords(std::move(records));
      writer.SetSourceFolder(std::u16string(ParentPath(tree.root())));
      writer.SetPassword("pw");
      testing::TestPrefixes prefixes;
      run.written = writer.CreateOutput(prefixes, kContainerPrefixResource, U16(output), {});
    }
  }
  run.peak = testing::HeapPeak() - before;
  return run;
}

struct ShapeCase {
  const char* what;
  SyntheticTree::Shape shape;
  std::size_t records;
};

const ShapeCase kShapes[] = {
    // The shortest records a tree can make, all in one folder: the most a
    // directory can cost per byte.
    {"200,000 empty folders side by side", {200000, TwoUnitName, false, 0}, 400002},
    {"20,000 empty files side by side", {20000, TwoUnitName, true, 0}, 20002},
    {"1,000 chains of folders nested 100 deep", {1000, TwoUnitName, false, 99}, 200002},
    {"10,000 files with 255-unit names", {10000, LongName, true, 0}, 10002},
};

TEST(ListingMemory, ListingAndWritingHoldAtMostTwiceTheDirectory) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    SyntheticTree tree(U16(dir / "T"), c.shape);
    const Encryption run = EncryptAndMeasure(tree, dir / "T.vqt");
    ASSERT_EQ(run.listed, ListResult::kOk);
    EXPECT_EQ(run.written, ArchiveResult::kSuccess);
    EXPECT_EQ(run.records, c.records);

    // The directory written piece by piece reads back whole.
    Silent events;
    CSelfExtractor reader(NativeFileSystem(), events);
    ASSERT_EQ(reader.ReadDirectory(U16(dir / "T.vqt")), ArchiveResult::kSuccess);
    EXPECT_EQ(reader.records().size(), c.records);
    EXPECT_EQ(reader.records().directory_bytes(), run.directory);
    EXPECT_LE(run.peak, 2 * run.directory + kFixedBytes) << "directory of " << run.directory;
    std::printf("%-42s directory %9llu bytes, listing peak %9zu, with writing %9zu (%.2f x)\n",
                c.what, static_cast<unsigned long long>(run.directory), run.listing_peak, run.peak,
                static_cast<double>(run.peak) / static_cast<double>(run.directory));
  }
}

TEST(ListingMemory, ATreeTooLargeIsRefusedWhileListingHoldingNoMore) {
  ScratchFolder dir;
  constexpr std::uint64_t kLimit = 100000;
  SyntheticTree tree(U16(dir / "T"), kShapes[0].shape);
  ListOptions options;
  options.directory_limit = kLimit;
  const Encryption run = EncryptAndMeasure(tree, dir / "T.vqt", options);
  EXPECT_EQ(run.listed, ListResult::kDirectoryTooLarge);
  EXPECT_EQ(run.records, 0u);
  EXPECT_LE(run.peak, 2 * kLimit + kFixedBytes);
  // The listing stopped where the limit was passed: each empty folder
  // takes 10 bytes of directory.
  EXPECT_LE(tree.handed_out(), kLimit / 10 + 1);
  EXPECT_FALSE(fs::exists(dir / "T.vqt"));

  // Exactly at the limit it is listed.
  SyntheticTree small(U16(dir / "T"), {100, TwoUnitName, false, 0});
  options.directory_limit = 8 + 100 * 10;
  EXPECT_EQ(EncryptAndMeasure(small, dir / "T.vqt", options).listed, ListResult::kOk);
  options.directory_limit -= 1;
  EXPECT_EQ(EncryptAndMeasure(small, dir / "T.vqt", options).listed,
            ListResult::kDirectoryTooLarge);
}

TEST(ListingMemory, MemoryThatRunsOutWhileListingIsTheSameRefusal) {
  ScratchFolder dir;
  SyntheticTree tree(U16(dir / "T"), kShapes[0].shape);
  testing::SetHeapLimit(testing::HeapInUse() + (1 << 20));
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  const ListResult listed = BuildRecordList(tree, tree.root(), {}, &records, &failed, &error);
  testing::SetHeapLimit(0);
  EXPECT_EQ(listed, ListResult::kDirectoryTooLarge);
  EXPECT_TRUE(records.empty());
}

TEST(ListingMemory, TheDropCheckHoldsAtMostTheDirectoryAndStopsAtTheLimit) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    SyntheticTree tree(U16(dir / "T"), c.shape);
    const std::size_t before = testing::HeapInUse();
    testing::ResetHeapPeak();
    const DropSizeCheck check = CheckDropSize(tree, tree.root());
    const std::size_t peak = testing::HeapPeak() - before;
    EXPECT_EQ(check.verdict, DropSizeVerdict::kAccepted);
    // What the tree's directory takes, from its shape.
    std::uint64_t directory = 8;
    for (std::size_t i = 0; i < c.shape.top; ++i) {
      const std::size_t units = c.shape.name(i).size();
      directory += c.shape.files ? 17 + 2 * units : 6 + 2 * units + 8 * c.shape.chain;
    }
    EXPECT_LE(peak, 2 * directory + kFixedBytes) << "directory of " << directory;
    std::printf("%-42s directory %9llu bytes, drop check peak %9zu (%.2f x)\n", c.what,
                static_cast<unsigned long long>(directory), peak,
                static_cast<double>(peak) / static_cast<double>(directory));
  }

  ScratchFolder dir;
  SyntheticTree tree(U16(dir / "T"), kShapes[0].shape);
  const DropSizeCheck check = CheckDropSize(tree, tree.root(), 100000);
  EXPECT_EQ(check.verdict, DropSizeVerdict::kDirectoryTooLarge);
  EXPECT_LE(tree.handed_out(), 100000 / 10 + 1);
}

}  // namespace
}  // namespace tarnvault
