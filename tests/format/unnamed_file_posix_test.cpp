// Files made without a name (Linux): nothing of them exists until their
// commit, which puts them under their name whole; across two file systems
// the commit copies; an existing file is replaced and keeps its permission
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

std::unique_ptr<PendingFile> Unnamed(const fs::path& folder, const fs::path& final_path) {
  return NativeFileSystem().CreateUnnamed(U16(folder), U16(final_path));
}

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(UnnamedFiles, NothingExistsBeforeTheCommitAndNothingStaysWithoutIt) {
  ScratchFolder dir;
  const Bytes data = PatternBytes(300000, 3, false);
  {
    auto file = Unnamed(dir.path(), dir / "a.bin");
    if (!file) GTEST_SKIP() << "this file system makes no files without a name";
    ASSERT_TRUE(file->Write(data.data(), data.size()));
    EXPECT_TRUE(TreeContents(dir.path()).empty());
  }
  EXPECT_TRUE(TreeContents(dir.path()).empty()) << "a file never committed leaves nothing";

  auto file = Unnamed(dir.path(), dir / "a.bin");
  ASSERT_TRUE(file->Write(data.data(), data.size()));
  ASSERT_TRUE(file->Commit(Durability::kFlushed));
  EXPECT_EQ(ReadBytes(dir / "a.bin"), data);
  EXPECT_EQ(Mode(dir / "a.bin"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TreeContents(dir.path()).size(), 1u);
}

// Made on one file system, placed on another (the scratch folder and the
// memory file system): the bytes are copied, a file there is replaced and
// keeps its bits, a new one is private, and no temporary file stays on
// either side.
TEST(UnnamedFiles, ACommitAcrossFileSystemsCopiesAndReplaces) {
  ScratchFolder dir;
  const fs::path shm = "/dev/shm";
  struct stat here {}, there {};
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
  auto file = Unnamed(dir.path(), target);
  if (!file) GTEST_SKIP() << "this file system makes no files without a name";
  ASSERT_TRUE(file->Write(data.data(), data.size()));
  ASSERT_TRUE(file->Commit(Durability::kCached)) << file->last_error();
  EXPECT_EQ(ReadBytes(target), data);
  EXPECT_EQ(Mode(target), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  auto fresh = Unnamed(dir.path(), other / "c.bin");
  ASSERT_TRUE(fresh->Write(data.data(), 1000));
  ASSERT_TRUE(fresh->Commit(Durability::kFlushed)) << fresh->last_error();
  EXPECT_EQ(ReadBytes(other / "c.bin"), Bytes(data.begin(), data.begin() + 1000));
  EXPECT_EQ(Mode(other / "c.bin"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TreeContents(other).size(), 2u);
  EXPECT_TRUE(TreeContents(dir.path()).empty());
}

// A name that cannot be made in its folder is refused as a temporary name
// would have been; a name too long for the file system is not (a temporary
// name would have fitted), nor is a folder standing where the file goes.
TEST(UnnamedFiles, ANameThatCannotBeMadeIsRefusedAsATemporaryNameWouldBe) {
  ScratchFolder dir;
  WriteBytes(dir / "plain", {'x'});
  fs::create_directories(dir / "folder" / "inside");
  const auto before = TreeContents(dir.path());
  struct Case {
    const char* what;
    fs::path target;
    bool refused;
  };
  const Case cases[] = {
      {"missing folder", dir / "missing" / "f", true},
      {"a file as its folder", dir / "plain" / "f", true},
      {"too long a name", dir / std::string(300, 'n'), false},
      {"a folder in its place", dir / "folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = Unnamed(dir.path(), c.target);
    if (!file) GTEST_SKIP() << "this file system makes no files without a name";
    ASSERT_TRUE(file->Write("data", 4));
    EXPECT_FALSE(file->Commit(Durability::kCached));
    EXPECT_NE(file->last_error(), 0);
    EXPECT_EQ(file->name_refused(), c.refused);
  }
  EXPECT_EQ(TreeContents(dir.path()), before) << "nothing but what was there";
}

}  // namespace
}  // namespace tarnvault
