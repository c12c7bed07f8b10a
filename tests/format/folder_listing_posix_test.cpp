// A POSIX folder listing that readdir() breaks off part way is a failure
// with the system's reason, never a shorter listing; links are listed as
// links, with what they point at.
#include "format/folder_listing_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::WriteText;

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

OpenFolder Open(const fs::path& path) { return OpenFolder(::opendir(path.c_str()), ::closedir); }

// Every entry ReadFolderEntries hands over; no value when it fails.
std::optional<std::vector<FolderEntry>> ReadAll(DIR* folder,
                                                const std::function<dirent*(DIR*)>& next,
                                                SystemError* error) {
  std::vector<FolderEntry> entries;
  const auto keep = [&entries](const FolderEntry& entry) {
    entries.push_back(entry);
    return true;
  };
  if (!ReadFolderEntries(folder, next, keep, error)) return std::nullopt;
  return entries;
}

TEST(FolderListing, ReadErrorPartWayIsAFailureNotAShorterList) {
  ScratchFolder dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteText(dir / name, "x");

  struct Case {
    const char* what;
    int fail_after;  // entries readdir() hands out before it fails; -1 never
    int error;
  };
  const Case cases[] = {
      {"complete", -1, 0},
      {"fails at once", 0, EIO},
      {"fails part way", 3, EIO},
      {"fails on the last entry", 5, EOVERFLOW},  // ".", ".." and four files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFolder folder = Open(dir.path());
    ASSERT_TRUE(folder);
    int handed_out = 0;
    const auto next = [&](DIR* d) -> dirent* {
      if (c.fail_after >= 0 && handed_out == c.fail_after) {
        errno = c.error;
        return nullptr;
      }
      ++handed_out;
      return ::readdir(d);
    };
    SystemError error = 0;
    const auto entries = ReadAll(folder.get(), next, &error);
    if (c.fail_after < 0) {
      ASSERT_TRUE(entries.has_value());
      EXPECT_EQ(entries->size(), 4u);
      EXPECT_EQ(error, 0);
    } else {
      EXPECT_FALSE(entries.has_value());
      EXPECT_EQ(error, c.error);
    }
  }
}

// A caller that has seen enough (a tree too large for one container) ends
// the listing: nothing more is read, and that is no failure.
TEST(FolderListing, ASinkThatStopsEndsTheListingThere) {
  ScratchFolder dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteText(dir / name, "x");
  OpenFolder folder = Open(dir.path());
  ASSERT_TRUE(folder);
  int read = 0;
  const auto counting = [&read](DIR* d) {
    ++read;
    return ::readdir(d);
  };
  int taken = 0;
  SystemError error = 0;
  EXPECT_TRUE(ReadFolderEntries(
      folder.get(), counting, [&taken](const FolderEntry&) { return ++taken < 2; }, &error));
  EXPECT_EQ(taken, 2);
  EXPECT_LE(read, 4);  // "." and ".." may come first
  EXPECT_EQ(error, 0);
}

TEST(FolderListing, LinksAreMarkedWithWhatTheyPointAt) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "sub");
  fs::create_directory(dir / "elsewhere");
  WriteText(dir / "in" / "plain.txt", "x");
  WriteText(dir / "target.txt", "y");
  fs::create_directory_symlink(dir / "elsewhere", dir / "in" / "to-folder");
  fs::create_symlink(dir / "target.txt", dir / "in" / "to-file");
  fs::create_symlink(dir / "nowhere", dir / "in" / "dangling");

  OpenFolder folder = Open(dir / "in");
  ASSERT_TRUE(folder);
  SystemError error = 0;
  auto entries = ReadAll(folder.get(), ::readdir, &error);
  ASSERT_TRUE(entries.has_value()) << error;
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  struct Seen {
    std::u16string name;
    bool is_folder;
    bool is_link;
  };
  const Seen expected[] = {{u"dangling", false, true},
                           {u"plain.txt", false, false},
                           {u"sub", true, false},
                           {u"to-file", false, true},
                           {u"to-folder", true, true}};
  ASSERT_EQ(entries->size(), std::size(expected));
  for (std::size_t i = 0; i < entries->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*entries)[i].name, expected[i].name);
    EXPECT_EQ((*entries)[i].is_folder, expected[i].is_folder);
    EXPECT_EQ((*entries)[i].is_link, expected[i].is_link);
  }
}

}  // namespace
}  // namespace tarnvault
