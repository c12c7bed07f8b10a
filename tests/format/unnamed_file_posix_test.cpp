// Files made without a name (Linux): nothing of them exists until they are
// placed, which puts them under their name whole; across two file systems
// placing copies; an existing file is replaced and keeps its permission
// bits.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "format/file_system.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;

std::unique_ptr<Folder> Open(const fs::path& folder) {
  SystemError error = 0;
  auto open = NativeFileSystem().OpenFolder(U16(folder), &error);
  EXPECT_TRUE(open) << error;
  return open;
}

constexpr Placement kNew{Placement::Mode::kNew, std::nullopt};
constexpr Placement kReplace{Placement::Mode::kReplace, std::nullopt};

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(UnnamedFiles, NothingExistsBeforeItIsPlacedAndNothingStaysWithoutIt) {
  ScratchFolder dir;
  const Bytes data = PatternBytes(300000, 3, false);
  const auto folder = Open(dir.path());
  {
    auto file = folder->CreateUnnamed();
    if (!file) GTEST_SKIP() << "this file system makes no files without a name";
    ASSERT_TRUE(file->Write(data.data(), data.size()));
    EXPECT_TRUE(TreeContents(dir.path()).empty());
  }
  EXPECT_TRUE(TreeContents(dir.path()).empty()) << "a file never placed leaves nothing";

  auto file = folder->CreateUnnamed();
  ASSERT_TRUE(file->Write(data.data(), data.size()));
  ASSERT_EQ(file->Place(*folder, u"a.bin", kNew, Durability::kFlushed), PlaceResult::kPlaced);
  EXPECT_EQ(ReadBytes(dir / "a.bin"), data);
  EXPECT_EQ(Mode(dir / "a.bin"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TreeContents(dir.path()).size(), 1u);
}

// Made on one file system, placed on another (the scratch folder and the
// memory file system): the bytes are copied, a file there is replaced and
// keeps its bits, a new one is private, and no temporary file stays on
// either side.
TEST(UnnamedFiles, PlacingAcrossFileSystemsCopiesAndReplaces) {
  ScratchFolder dir;
  const fs::path shm = "/dev/shm";
  struct stat here {
  }, there{};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to place the file on";
  }
  const fs::path other = shm / ("tarnvault-test-" + std::to_string(::getpid()));
  fs::create_directories(other);
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> remove_other(
      &other, [](const fs::path* path) { fs::remove_all(*path); });
  const fs::path target = other / "b.bin";
  WriteBytes(target, {'o', 'l', 'd'});
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const Bytes data = PatternBytes(700000, 5);
  const auto here_folder = Open(dir.path());
  const auto there_folder = Open(other);
  auto file = here_folder->CreateUnnamed();
  if (!file) GTEST_SKIP() << "this file system makes no files without a name";
  ASSERT_TRUE(file->Write(data.data(), data.size()));
  ASSERT_EQ(file->Place(*there_folder, u"b.bin", kReplace, Durability::kCached),
            PlaceResult::kPlaced)
      << file->last_error();
  EXPECT_EQ(ReadBytes(target), data);
  EXPECT_EQ(Mode(target), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  auto fresh = here_folder->CreateUnnamed();
  ASSERT_TRUE(fresh->Write(data.data(), 1000));
  ASSERT_EQ(fresh->Place(*there_folder, u"c.bin", kNew, Durability::kFlushed), PlaceResult::kPlaced)
      << fresh->last_error();
  EXPECT_EQ(ReadBytes(other / "c.bin"), Bytes(data.begin(), data.begin() + 1000));
  EXPECT_EQ(Mode(other / "c.bin"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TreeContents(other).size(), 2u);
  EXPECT_TRUE(TreeContents(dir.path()).empty());
}

// A name the folder cannot take is refused as such; a folder standing where
// the file goes is kept; either way nothing but what was there stays.
TEST(UnnamedFiles, ANameThatCannotBeMadeIsRefusedAndAFolderInTheWayKept) {
  ScratchFolder dir;
  fs::create_directories(dir / "folder" / "inside");
  const auto before = TreeContents(dir.path());
  const auto folder = Open(dir.path());
  struct Case {
    const char* what;
    std::u16string name;
    PlaceResult result;
  };
  const Case cases[] = {
      {"too long a name", std::u16string(300, u'n'), PlaceResult::kNameRefused},
      {"not one name", u"..", PlaceResult::kNameRefused},
      {"a folder in its place", u"folder", PlaceResult::kExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = folder->CreateUnnamed();
    if (!file) GTEST_SKIP() << "this file system makes no files without a name";
    ASSERT_TRUE(file->Write("data", 4));
    EXPECT_EQ(file->Place(*folder, c.name, kReplace, Durability::kCached), c.result);
    EXPECT_NE(file->last_error(), 0);
  }
  EXPECT_EQ(TreeContents(dir.path()), before) << "nothing but what was there";
}

}  // namespace
}  // namespace tarnvault
