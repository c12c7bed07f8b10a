// Open folders on Windows: every name below one is made, examined, placed
// and removed relative to the open folder, so a folder renamed away once
// open keeps receiving its files, no link below it is followed, and a
// placement never replaces what it was not allowed to.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/file_system.h"
#include "support/test_support.h"
#include "win/handles_win.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::MakeLink;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::U16;
using testing::UnderWine;
using testing::WriteText;

std::unique_ptr<Folder> Open(const fs::path& path) {
  SystemError error = 0;
  std::unique_ptr<Folder> folder = NativeFileSystem().OpenFolder(U16(path), &error);
  EXPECT_NE(folder, nullptr) << "error " << error;
  return folder;
}

std::unique_ptr<Folder> OpenBelow(Folder& parent, std::u16string_view name, bool create = true) {
  std::unique_ptr<Folder> folder;
  bool created = false;
  SystemError error = 0;
  EXPECT_EQ(parent.OpenFolder(name, create, &folder, &created, &error), Folder::OpenResult::kOpened)
      << "error " << error;
  return folder;
}

// Writes `text` into a new temporary of `maker` and places it as `name` in
// `into`.
PlaceResult PlaceText(Folder& maker, Folder& into, std::u16string_view name, std::string_view text,
                      const Placement& placement, SystemError* error = nullptr) {
  SystemError made = 0;
  std::unique_ptr<NewFile> file = maker.CreateTemporary(&made);
  EXPECT_NE(file, nullptr) << "error " << made;
  if (!file) return PlaceResult::kFailed;
  EXPECT_TRUE(file->Write(text.data(), text.size()));
  const PlaceResult result = file->Place(into, name, placement, Durability::kFlushed);
  if (error != nullptr) *error = file->last_error();
  return result;
}

PlaceResult PlaceText(Folder& folder, std::u16string_view name, std::string_view text,
                      const Placement& placement, SystemError* error = nullptr) {
  return PlaceText(folder, folder, name, text, placement, error);
}

std::string ReadText(const fs::path& path) {
  const testing::Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The names in a folder, sorted (a folder without links).
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

// A junction at `link` (an empty folder made here) leading to the folder
// `target`: a mount point reparse point, which Windows lets anyone make.
// False where the file system makes none.
bool MakeJunction(const fs::path& link, const fs::path& target) {
  fs::create_directory(link);
  UniqueFileHandle handle(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!handle.valid()) return false;
  // The mount point form of the reparse data: tag, length of what follows
  // the first 8 bytes, the offsets and lengths (bytes) of the substitute
  // name (an NT path) and of the name shown, then both names, terminated.
  struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD shown_offset;
    WORD shown_length;
  };
  const std::wstring shown = fs::absolute(target).wstring();
  const std::wstring substitute = L"\\??\\" + shown;
  std::wstring names = substitute;
  names.push_back(L'\0');
  names += shown;
  names.push_back(L'\0');
  const auto bytes = [](std::size_t characters) {
    return static_cast<WORD>(characters * sizeof(wchar_t));
  };
  const MountPoint header{IO_REPARSE_TAG_MOUNT_POINT,
                          static_cast<WORD>(8 + bytes(names.size())),
                          0,
                          0,
                          bytes(substitute.size()),
                          bytes(substitute.size() + 1),
                          bytes(shown.size())};
  std::vector<BYTE> data(sizeof header + bytes(names.size()));
  std::memcpy(data.data(), &header, sizeof header);
  std::memcpy(data.data() + sizeof header, names.data(), bytes(names.size()));
  DWORD returned = 0;
  const bool made =
      ::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr) != FALSE;
  handle.Reset();
  if (!made) fs::remove(link);
  return made;
}

TEST(OpenFolders, FoldersAreMadeAndOpenedBelowTheOpenOne) {
  ScratchFolder dir;
  std::unique_ptr<Folder> top = Open(dir.path());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->path(), dir.u16());

  std::unique_ptr<Folder> sub;
  bool created = false;
  SystemError error = 0;
  ASSERT_EQ(top->OpenFolder(u"sub", true, &sub, &created, &error), Folder::OpenResult::kOpened);
  EXPECT_TRUE(created);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(sub->path(), U16(dir / "sub"));
  std::unique_ptr<Folder> deep;
  ASSERT_EQ(sub->OpenFolder(u"deep", true, &deep, &created, &error), Folder::OpenResult::kOpened);
  EXPECT_TRUE(created);
  ASSERT_EQ(PlaceText(*deep, u"a.txt", "a", Placement{}), PlaceResult::kPlaced);
  EXPECT_EQ(ReadText(dir / "sub" / "deep" / "a.txt"), "a");

  // Opened again, it is not made again.
  std::unique_ptr<Folder> again;
  ASSERT_EQ(top->OpenFolder(u"sub", true, &again, &created, &error), Folder::OpenResult::kOpened);
  EXPECT_FALSE(created);
  EXPECT_EQ(top->Entry(u"sub", nullptr), EntryKind::kFolder);

  // Missing and not to be made, or a file in the way.
  std::unique_ptr<Folder> none;
  EXPECT_EQ(top->OpenFolder(u"missing", false, &none, &created, &error),
            Folder::OpenResult::kFailed);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  WriteText(dir / "file", "f");
  EXPECT_EQ(top->OpenFolder(u"file", true, &none, &created, &error),
            Folder::OpenResult::kNotFolder);
  EXPECT_EQ(error, ERROR_DIRECTORY);
  EXPECT_EQ(none, nullptr);

  // The top folder must be a folder.
  EXPECT_EQ(NativeFileSystem().OpenFolder(U16(dir / "file"), &error), nullptr);
  EXPECT_EQ(error, ERROR_DIRECTORY);
  EXPECT_EQ(NativeFileSystem().OpenFolder(U16(dir / "missing"), &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// A name that is not one entry directly in the folder is refused by every
// call: relative to an open folder, ".." would climb out of it, a separator
// would reach into another folder and a colon a stream of another file.
TEST(OpenFolders, NamesThatLeadElsewhereAreRefusedByEveryCall) {
  ScratchFolder dir;
  fs::create_directories(dir / "top" / "sub");
  WriteText(dir / "top" / "sub" / "kept.txt", "kept");
  WriteText(dir / "top" / "sub" / "empty.txt", "");
  fs::create_directory(dir / "top" / "sub" / "emptied");
  std::unique_ptr<Folder> top = Open(dir / "top");
  ASSERT_NE(top, nullptr);
  const std::u16string too_long(256, u'n');
  for (const std::u16string& name :
       {std::u16string(u".."), std::u16string(u"."), std::u16string(u""),
        std::u16string(u"sub\\kept.txt"), std::u16string(u"sub/kept.txt"),
        std::u16string(u"sub\\emptied"), std::u16string(u"..\\top"), std::u16string(u"sub:stream"),
        std::u16string(u"a\0b", 3), too_long}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    std::unique_ptr<Folder> folder;
    bool created = false;
    SystemError error = 0;
    EXPECT_EQ(top->OpenFolder(name, true, &folder, &created, &error), Folder::OpenResult::kFailed);
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    EXPECT_EQ(top->Entry(name, nullptr), EntryKind::kMissing);
    error = 0;
    const PlaceResult placed =
        PlaceText(*top, name, "new", Placement{Placement::Mode::kReplace, {}}, &error);
    EXPECT_EQ(placed, PlaceResult::kNameRefused);
    EXPECT_EQ(error, name.size() > 255 ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
    EXPECT_FALSE(top->RemoveFile(name, std::nullopt, &error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    EXPECT_FALSE(top->RemoveEmptyFolder(name, &error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }
  // Nothing was made, replaced or removed anywhere, and no temporary is
  // left over.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"top"});
  EXPECT_EQ(Names(dir / "top"), std::vector<std::string>{"sub"});
  EXPECT_EQ(Names(dir / "top" / "sub"),
            (std::vector<std::string>{"emptied", "empty.txt", "kept.txt"}));
  EXPECT_EQ(ReadText(dir / "top" / "sub" / "kept.txt"), "kept");
}

TEST(Placing, WhatStandsAtTheNameIsReplacedOnlyAsThePlacementAllows) {
  enum class Before { kNothing, kFile, kReadOnlyHidden, kFolder };
  enum class Expect { kNone, kCurrent, kStale };
  struct Case {
    const char* what;
    Before before;
    Placement::Mode mode;
    Expect expect;
    PlaceResult result;
  };
  using enum Placement::Mode;
  const Case cases[] = {
      {"new name", Before::kNothing, kNew, Expect::kNone, PlaceResult::kPlaced},
      {"a new file keeps the one there", Before::kFile, kNew, Expect::kNone, PlaceResult::kExists},
      {"a new file keeps a folder there", Before::kFolder, kNew, Expect::kNone,
       PlaceResult::kExists},
      {"replaced", Before::kFile, kReplace, Expect::kNone, PlaceResult::kPlaced},
      {"replaced, the file asked about", Before::kFile, kReplace, Expect::kCurrent,
       PlaceResult::kPlaced},
      {"another file put in its place is kept", Before::kFile, kReplace, Expect::kStale,
       PlaceResult::kExists},
      {"the file asked about is gone", Before::kNothing, kReplace, Expect::kStale,
       PlaceResult::kPlaced},
      {"read-only and hidden, replaced", Before::kReadOnlyHidden, kReplace, Expect::kNone,
       PlaceResult::kPlaced},
      {"read-only and hidden, the file asked about", Before::kReadOnlyHidden, kReplace,
       Expect::kCurrent, PlaceResult::kPlaced},
      {"a folder is never replaced", Before::kFolder, kReplace, Expect::kNone,
       PlaceResult::kExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const fs::path target = dir / "name.txt";
    std::unique_ptr<Folder> folder = Open(dir.path());
    ASSERT_NE(folder, nullptr);
    std::optional<FileIdentity> expected;
    if (c.before == Before::kFolder) {
      fs::create_directory(target);
    } else if (c.before != Before::kNothing || c.expect == Expect::kStale) {
      WriteText(target, "old");
      FileIdentity identity;
      ASSERT_EQ(folder->Entry(u"name.txt", &identity), EntryKind::kFile);
      EXPECT_EQ(identity.stamp.size, 3u);
      if (c.expect != Expect::kNone) expected = identity;
      if (c.expect == Expect::kStale) {
        // Another file of the same length takes its place (a distinct file:
        // it exists before the old one goes), or none does.
        fs::remove(target);
        if (c.before == Before::kFile) {
          WriteText(dir / "other.tmp", "new");
          fs::rename(dir / "other.tmp", target);
          FileIdentity now;
          ASSERT_EQ(folder->Entry(u"name.txt", &now), EntryKind::kFile);
          ASSERT_NE(now, identity);
        }
      }
      if (c.before == Before::kReadOnlyHidden) {
        ASSERT_TRUE(
            ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        // The attributes are no part of which file it is.
        FileIdentity now;
        ASSERT_EQ(folder->Entry(u"name.txt", &now), EntryKind::kFile);
        EXPECT_EQ(now, expected.value_or(now));
      }
    }
    const std::string before_text = fs::is_regular_file(target) ? ReadText(target) : "";
    const DWORD before_attributes = Attributes(target);

    SystemError error = 0;
    EXPECT_EQ(PlaceText(*folder, u"name.txt", "placed", Placement{c.mode, expected}, &error),
              c.result)
        << "error " << error;
    if (c.result == PlaceResult::kPlaced) {
      EXPECT_EQ(ReadText(target), "placed");
      EXPECT_EQ(Attributes(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    } else if (c.before == Before::kFolder) {
      EXPECT_TRUE(fs::is_directory(target));
      EXPECT_TRUE(fs::is_empty(target));
    } else {
      EXPECT_EQ(ReadText(target), before_text);
      EXPECT_EQ(Attributes(target), before_attributes);
    }
    // The temporary went with its placement or with its destruction.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"name.txt"});
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A read-only, hidden file that cannot be replaced (another program holds
// it open) keeps its attributes: they are reset only for the replacement
// and restored when it fails.
TEST(Placing, AFailedReplacementLeavesTheFileAndItsAttributesAsTheyWere) {
  ScratchFolder dir;
  const fs::path target = dir / "held.txt";
  WriteText(target, "old");
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), kKept));
  std::unique_ptr<Folder> folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  FileIdentity identity;
  ASSERT_EQ(folder->Entry(u"held.txt", &identity), EntryKind::kFile);
  UniqueFileHandle holder(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
  SystemError error = 0;
  const PlaceResult result = PlaceText(*folder, u"held.txt", "new",
                                       Placement{Placement::Mode::kReplace, identity}, &error);
  holder.Reset();
  EXPECT_EQ(result, PlaceResult::kFailed);
  EXPECT_NE(error, 0);
  EXPECT_EQ(Attributes(target) & kKept, kKept);
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"held.txt"});
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A second program renames an open folder away and puts a new folder at
// its name. Whatever goes through the open folder goes where it went.
TEST(OpenFolders, AFolderRenamedAwayOnceOpenKeepsReceivingItsFiles) {
  ScratchFolder dir;
  fs::create_directory(dir / "out");
  std::unique_ptr<Folder> out = Open(dir / "out");
  ASSERT_NE(out, nullptr);
  std::unique_ptr<Folder> top = OpenBelow(*out, u"top");
  std::unique_ptr<Folder> sub = OpenBelow(*top, u"sub");
  ASSERT_TRUE(sub);
  WriteText(dir / "out" / "top" / "sub" / "old.txt", "old");
  ASSERT_TRUE(
      ::MoveFileW((dir / "out" / "top" / "sub").c_str(), (dir / "out" / "top" / "moved").c_str()));
  fs::create_directory(dir / "out" / "top" / "sub");
  WriteText(dir / "out" / "top" / "sub" / "old.txt", "planted");

  SystemError error = 0;
  std::unique_ptr<NewFile> file = sub->CreateTemporary(&error);
  ASSERT_NE(file, nullptr) << "error " << error;
  ASSERT_TRUE(file->Write("container's", 11));
  // Made in the folder that was opened, not in the one at its path now.
  EXPECT_EQ(Names(dir / "out" / "top" / "moved").size(), 2u);
  EXPECT_EQ(sub->Entry(u"old.txt", nullptr), EntryKind::kFile);
  const PlaceResult result =
      file->Place(*sub, u"old.txt", Placement{Placement::Mode::kReplace, {}}, Durability::kCached);
  file.reset();
  // The new folder at the old path is never touched.
  EXPECT_EQ(Names(dir / "out" / "top" / "sub"), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadText(dir / "out" / "top" / "sub" / "old.txt"), "planted");
  if (UnderWine()) {
    // Wine creates relative to the open folder, but renames and deletes
    // by the path the folder was opened with: the placement fails, and
    // the temporary stays behind in the folder that was moved.
    EXPECT_NE(result, PlaceResult::kPlaced);
    EXPECT_EQ(ReadText(dir / "out" / "top" / "moved" / "old.txt"), "old");
  } else {
    EXPECT_EQ(result, PlaceResult::kPlaced);
    EXPECT_EQ(Names(dir / "out" / "top" / "moved"), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(ReadText(dir / "out" / "top" / "moved" / "old.txt"), "container's");
  }
  // Folders below the open one are made in it too.
  std::unique_ptr<Folder> deeper = OpenBelow(*sub, u"deeper");
  EXPECT_TRUE(fs::is_directory(dir / "out" / "top" / "moved" / "deeper"));
  EXPECT_FALSE(fs::exists(dir / "out" / "top" / "sub" / "deeper"));
}

// A link, junction or mount point below an open folder is never followed:
// nothing is made, placed or removed through it, and what it leads to stays
// as it was.
TEST(Links, NoCallGoesThroughALink) {
  ScratchFolder dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere" / "empty");
  WriteText(dir / "elsewhere" / "precious.txt", "precious");
  struct Case {
    const char* what;
    fs::path target;
    bool junction;
  };
  const Case cases[] = {
      {"link to a folder", dir / "elsewhere", false},
      {"link to an empty folder", dir / "elsewhere" / "empty", false},
      {"junction", dir / "elsewhere", true},
      {"link to a file", dir / "elsewhere" / "precious.txt", false},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool to_file = fs::is_regular_file(c.target);
    // Wine shows the host's links to folders as reparse points, but not
    // its links to files, and makes no junction.
    if (to_file && UnderWine()) continue;
    const fs::path link = dir / "out" / "link";
    const bool made = c.junction ? MakeJunction(link, c.target) : MakeLink(link, c.target);
    if (!made) {
      std::printf("[ SKIPPED  ] %s: this system makes none here\n", c.what);
      continue;
    }
    ++tried;
    std::unique_ptr<Folder> out = Open(dir / "out");
    ASSERT_NE(out, nullptr);

    EXPECT_EQ(out->Entry(u"link", nullptr), EntryKind::kLink);
    for (const bool create : {true, false}) {
      std::unique_ptr<Folder> folder;
      bool created = true;
      SystemError error = 0;
      EXPECT_EQ(out->OpenFolder(u"link", create, &folder, &created, &error),
                Folder::OpenResult::kLink);
      EXPECT_EQ(folder, nullptr);
      EXPECT_FALSE(created);
    }
    SystemError error = 0;
    EXPECT_FALSE(out->RemoveEmptyFolder(u"link", &error));
    EXPECT_EQ(PlaceText(*out, u"link", "new", Placement{}), PlaceResult::kExists);
    if (!to_file) {
      // Windows replaces no folder, a link to one included.
      EXPECT_NE(PlaceText(*out, u"link", "new", Placement{Placement::Mode::kReplace, {}}),
                PlaceResult::kPlaced);
    }
    EXPECT_EQ(ReadText(dir / "elsewhere" / "precious.txt"), "precious");
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere" / "empty"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere" / "empty"));

    if (to_file) {
      // A link to a file is replaced as a file is, by a file of its own.
      EXPECT_EQ(PlaceText(*out, u"link", "new", Placement{Placement::Mode::kReplace, {}}),
                PlaceResult::kPlaced);
      EXPECT_EQ(out->Entry(u"link", nullptr), EntryKind::kFile);
      EXPECT_EQ(ReadText(link), "new");
      ASSERT_TRUE(MakeLink(dir / "out" / "link2", c.target));
      EXPECT_TRUE(out->RemoveFile(u"link2", std::nullopt, &error)) << "error " << error;
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "link2")));
      EXPECT_TRUE(out->RemoveFile(u"link", std::nullopt, &error)) << "error " << error;
    } else if (out->RemoveFile(u"link", std::nullopt, &error)) {
      // Windows removes the link itself; Wine, which opens what a host's
      // link leads to, refuses.
      EXPECT_FALSE(UnderWine());
    } else {
      EXPECT_TRUE(UnderWine());
      if (c.junction) {
        ::RemoveDirectoryW(link.c_str());
      } else {
        testing::RunUnix({"/bin/rm", "-f", testing::UnixPath(link)});
      }
    }
    EXPECT_EQ(ReadText(dir / "elsewhere" / "precious.txt"), "precious");
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere" / "empty"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
  EXPECT_GT(tried, 0);
}

TEST(Removing, OnlyTheFileAskedForAndOnlyEmptyFolders) {
  ScratchFolder dir;
  std::unique_ptr<Folder> folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  WriteText(dir / "a.txt", "aaa");
  FileIdentity first;
  ASSERT_EQ(folder->Entry(u"a.txt", &first), EntryKind::kFile);
  WriteText(dir / "b.tmp", "bbb");
  fs::rename(dir / "b.tmp", dir / "a.txt");

  SystemError error = 0;
  EXPECT_FALSE(folder->RemoveFile(u"a.txt", first, &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadText(dir / "a.txt"), "bbb");
  FileIdentity second;
  ASSERT_EQ(folder->Entry(u"a.txt", &second), EntryKind::kFile);
  EXPECT_TRUE(folder->RemoveFile(u"a.txt", second, &error)) << "error " << error;
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(folder->Entry(u"a.txt", nullptr), EntryKind::kMissing);
  EXPECT_FALSE(folder->RemoveFile(u"a.txt", std::nullopt, &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

  fs::create_directories(dir / "full" / "inner");
  fs::create_directory(dir / "empty");
  EXPECT_FALSE(folder->RemoveFile(u"empty", std::nullopt, &error));
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
  EXPECT_FALSE(folder->RemoveEmptyFolder(u"full", &error));
  EXPECT_EQ(error, ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(fs::is_directory(dir / "full" / "inner"));
  EXPECT_TRUE(folder->RemoveEmptyFolder(u"empty", &error)) << "error " << error;
  EXPECT_FALSE(fs::exists(dir / "empty"));
  WriteText(dir / "file", "f");
  EXPECT_FALSE(folder->RemoveEmptyFolder(u"file", &error));
  EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST(Temporaries, AnUnplacedTemporaryGoesWhenDestroyed) {
  ScratchFolder dir;
  std::unique_ptr<Folder> folder = Open(dir.path());
  ASSERT_NE(folder, nullptr);
  SystemError error = 0;
  {
    std::unique_ptr<NewFile> first = folder->CreateTemporary(&error);
    std::unique_ptr<NewFile> second = folder->CreateTemporary(&error);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Write("data", 4));
    const std::vector<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
      EXPECT_TRUE(name.starts_with("~tv") && name.ends_with(".tmp")) << name;
    }
    // Made without sharing: nobody reads a half-written file.
    const UniqueFileHandle other(
        ::CreateFileW((dir / names[0]).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(other.get(), INVALID_HANDLE_VALUE);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Under Wine, the host's memory file system is another volume: a file made
// on one volume and placed in a folder of another is copied there.
TEST(Placing, AFileMadeOnAnotherVolumeIsCopiedIntoTheFolder) {
  const fs::path memory = "Z:\\dev\\shm";
  std::error_code ec;
  if (!UnderWine() || !fs::is_directory(memory, ec)) GTEST_SKIP() << "no second volume here";
  ScratchFolder dir;
  const fs::path there = memory / ("tarnvault-" + dir.path().filename().string());
  fs::create_directory(there);
  {
    std::unique_ptr<Folder> maker = Open(there);
    std::unique_ptr<Folder> into = Open(dir.path());
    ASSERT_TRUE(maker && into);
    SystemError error = 0;
    EXPECT_EQ(PlaceText(*maker, *into, u"copied.txt", "copied", Placement{}, &error),
              PlaceResult::kPlaced)
        << "error " << error;
    EXPECT_EQ(ReadText(dir / "copied.txt"), "copied");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"copied.txt"});
    EXPECT_TRUE(fs::is_empty(there));
  }
  fs::remove_all(there, ec);
}

}  // namespace
}  // namespace tarnvault
