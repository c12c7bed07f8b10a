// What the container code refuses to write and where it refuses to write:
// passwords that could never open the container again, names Windows
// cannot keep apart, nesting past the limit, links in the output tree, and
// files readable by others.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "format/container.h"
#include "format/record_names.h"
#include "support/test_support.h"
#ifdef _WIN32
#include "win/handles_win.h"
#endif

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

ArchiveResult WriteRecords(const ScratchFolder& dir, const std::vector<ContainerRecord>& records,
                           std::string_view password, RecordingEvents* events) {
  CSelfExtractor writer(NativeFileSystem(), *events);
  for (const ContainerRecord& r : records) writer.AddRecord(r);
  writer.SetSourceFolder(U16(dir / "in"));
  writer.SetPassword(password);
  testing::TestPrefixes prefixes;
  return writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "out.vqt"),
                             JobOptions{});
}

TEST(Passwords, TheWriterRefusesOneThatCouldNeverOpenTheContainer) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  WriteText(dir / "in" / "a.txt", "secret");
  const std::vector<ContainerRecord> one_file{{RecordKind::kFile, u"a.txt", 6, 0, 0}};
  struct Case {
    const char* what;
    std::string password;
  };
  for (const Case& c : {Case{"empty", ""}, Case{"256 bytes", std::string(256, 'p')},
                        Case{"300 bytes", std::string(300, 'p')},
                        Case{"zero byte inside", std::string("ab\0cd", 5)}}) {
    SCOPED_TRACE(c.what);
    RecordingEvents events;
    EXPECT_EQ(WriteRecords(dir, one_file, c.password, &events), ArchiveResult::kInvalidPassword);
    EXPECT_FALSE(fs::exists(dir / "out.vqt"));
    EXPECT_EQ(TreeContents(dir.path()).size(), 2u) << "no temporary file left";
  }
}

TEST(Passwords, OneTo255BytesRoundTrip) {
  ScratchFolder dir;
  const Bytes content = PatternBytes(9000, 3);
  WriteBytes(dir / "a.bin", content);
  for (const std::string& password : {std::string("x"), std::string(64, 'q'), std::string(255, 'z'),
                                      // ANSI code page bytes above 0x7F (a saved password, a typed
                                      // one in a code page with such letters).
                                      std::string("\xE9t\xE9"), std::string(255, '\x82')}) {
    SCOPED_TRACE(password.size());
    RecordingEvents events;
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "a.bin", dir / "a.bin.vqt", password),
              ArchiveResult::kSuccess);
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "a.bin.vqt", dir / "out", password),
              ArchiveResult::kSuccess);
    EXPECT_EQ(ReadBytes(dir / "out" / "a.bin"), content);
    // A longer password is not a prefix match.
    EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "a.bin.vqt", dir / "out", password + "!"),
              ArchiveResult::kWrongPassword);
    fs::remove(dir / "a.bin.vqt");
  }
}

TEST(WindowsNames, CompareByWindowsUpperCaseNotByLowerCasing) {
  struct Case {
    std::u16string_view a, b;
    bool same;
  };
  for (const Case& c : {
           Case{u"plan.txt", u"PLAN.TXT", true},
           Case{u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},                        // Latin-1 letters
           Case{u"\u0444\u0430\u0439\u043B", u"\u0424\u0410\u0419\u041B", true},  // Cyrillic
           Case{u"\uFF41", u"\uFF21", true},  // full-width a / A
           Case{u"\u1F80", u"\u1F88", true},  // Greek with subscript iota
           // Lower-casing would join these; Windows keeps them apart.
           Case{u"\u212A", u"k", false},       // Kelvin sign
           Case{u"\u2126", u"\u03C9", false},  // Ohm sign
           Case{u"\u0130", u"i", false},       // capital I with dot above
           // Upper-casing by the full Unicode rules would join these.
           Case{u"\u0131", u"I", false},       // dotless i
           Case{u"\u017F", u"S", false},       // long s
           Case{u"\u03C2", u"\u03A3", false},  // final sigma
           Case{u"\u00B5", u"\u039C", false},  // micro sign
           Case{u"\u01C5", u"\u01C4", false},  // title-case digraph
           Case{u"\u00DF", u"SS", false},      // sharp s: one unit never becomes two
           Case{u"a", u"a ", false},
       }) {
    EXPECT_EQ(SameWindowsName(c.a, c.b), c.same) << Utf16ToUtf8(c.a) << " / " << Utf16ToUtf8(c.b);
  }
}

TEST(WindowsNames, TheWriterRefusesTwinsWithAClearResultAndWritesNothing) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T" / "sub");
  WriteText(dir / "in" / "T" / "sub" / "Report.doc", "one");
  WriteText(dir / "in" / "T" / "sub" / "report.DOC", "two");
#ifndef _WIN32  // a Windows folder cannot hold both
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  EXPECT_EQ(BuildRecordList(NativeFileSystem(), U16(dir / "in" / "T"), ListOptions{}, &records,
                            &failed, &error),
            ListResult::kDuplicateName);
  EXPECT_EQ(ParentPath(failed), U16(dir / "in" / "T" / "sub"));
#endif

  // Whatever list a caller hands over, the writer checks it again.
  RecordingEvents events;
  const std::vector<ContainerRecord> twins{{RecordKind::kFolderBegin, u"T", 0, 0, 0},
                                           {RecordKind::kFile, u"x", 0, 0, 0},
                                           {RecordKind::kFile, u"X", 0, 0, 0},
                                           {RecordKind::kFolderEnd, u"", 0, 0, 0}};
  EXPECT_EQ(WriteRecords(dir, twins, "pw", &events), ArchiveResult::kInvalidDirectory);
  const std::vector<ContainerRecord> unsafe{{RecordKind::kFile, u"a\u202Etxt.exe", 0, 0, 0}};
  EXPECT_EQ(WriteRecords(dir, unsafe, "pw", &events), ArchiveResult::kInvalidDirectory);
  EXPECT_EQ(WriteRecords(dir, {}, "pw", &events), ArchiveResult::kInvalidDirectory);
  EXPECT_FALSE(fs::exists(dir / "out.vqt"));
}

#ifndef _WIN32  // a Windows folder cannot hold twins
// The listing meets names in the order the file system gives them, and the
// first fault it meets is the one reported: a twin is the later of two
// names Windows treats as one, found when the walk reaches it, after
// everything listed before it (a whole folder among them).
TEST(WindowsNames, TheListingReportsTheFirstFaultItMeetsInListingOrder) {
  class Ordered : public testing::ForwardingFileSystem {
   public:
    std::vector<std::u16string> order;  // names listed first, in this order
    bool ListFolder(const std::u16string& path, const FolderEntrySink& sink,
                    SystemError* error) override {
      auto entries = testing::ListEntries(NativeFileSystem(), path, error);
      if (!entries) return false;
      const auto rank = [this](const FolderEntry& entry) {
        return std::find(order.begin(), order.end(), entry.name) - order.begin();
      };
      std::stable_sort(
          entries->begin(), entries->end(),
          [&](const FolderEntry& a, const FolderEntry& b) { return rank(a) < rank(b); });
      for (const FolderEntry& entry : *entries) {
        if (!sink(entry)) break;
      }
      return true;
    }
  } fs;
  ScratchFolder dir;
  const fs::path tree = dir / "T";
  fs::create_directories(tree / "sub");
  WriteText(tree / "sub" / "a|b", "x");
  for (const char* name : {"Name", "x", "NAME", "name"}) WriteText(tree / name, name);
  struct Case {
    std::vector<std::u16string> order;
    ListResult expected;
    fs::path failed;
  };
  const Case cases[] = {
      {{u"sub", u"Name", u"x", u"NAME", u"name"}, ListResult::kUnsafeName, tree / "sub" / "a|b"},
      {{u"Name", u"x", u"NAME", u"sub", u"name"}, ListResult::kDuplicateName, tree / "NAME"},
      {{u"x", u"name", u"Name", u"sub", u"NAME"}, ListResult::kDuplicateName, tree / "Name"},
      {{u"x", u"NAME", u"sub", u"Name", u"name"}, ListResult::kUnsafeName, tree / "sub" / "a|b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.order[0] + u"," + c.order[1] + u"," + c.order[2]));
    fs.order = c.order;
    ContainerRecordList records;
    std::u16string failed;
    SystemError error = 0;
    EXPECT_EQ(BuildRecordList(fs, U16(tree), ListOptions{}, &records, &failed, &error), c.expected);
    EXPECT_EQ(failed, U16(c.failed));
    EXPECT_TRUE(records.empty());
  }
}
#endif

TEST(WindowsNames, UnsafeSourceNamesAreRefusedWhenListing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders cannot hold these names";
#endif
  ScratchFolder dir;
  for (const char* name : {"a<b", "a|b", "what?", "\"q\"", "x*", "a>b", "inv\xE2\x80\xAEtxt.exe"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / fs::path(name);
    WriteText(file, "x");
    ContainerRecordList records;
    std::u16string failed;
    SystemError error = 0;
    EXPECT_EQ(
        BuildRecordList(NativeFileSystem(), U16(file), ListOptions{}, &records, &failed, &error),
        ListResult::kUnsafeName);
    fs::remove(file);
  }
}

// What verifies must extract: a name this system cannot make (too long in
// its own encoding, or one it cannot spell) fails a verification as it
// fails an extraction, naming the file, before anything is written.
TEST(PlatformNames, VerifyRefusesANameThisSystemCannotMake) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  const std::u16string plain(100, u'a');
  WriteText(dir / "in" / fs::path(Utf16ToUtf8(plain)), "x");
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / fs::path(Utf16ToUtf8(plain)),
                    dir / "a.vqt", "pw"),
            ArchiveResult::kSuccess);
  const Bytes original = ReadBytes(dir / "a.vqt");
  // The one File record ends with its name, its length and its kind.
  const std::size_t name_at = original.size() - kTrailerLength - 1 - 4 - 2 * plain.size();
  struct Case {
    const char* what;
    std::u16string name;
  };
  std::u16string lone = plain;
  lone[0] = 0xD800;
  for (const Case& c : {Case{"100 kana, 300 bytes of UTF-8", std::u16string(100, u'\u3042')},
                        Case{"an unpaired surrogate", lone}}) {
    SCOPED_TRACE(c.what);
    Bytes changed = original;
    for (std::size_t i = 0; i < c.name.size(); ++i) {
      changed[name_at + 2 * i] = static_cast<std::uint8_t>(c.name[i]);
      changed[name_at + 2 * i + 1] = static_cast<std::uint8_t>(c.name[i] >> 8);
    }
    WriteBytes(dir / "b.vqt", changed);
    for (bool verify_only : {true, false}) {
      RecordingEvents events;
      CSelfExtractor reader(NativeFileSystem(), events);
      reader.SetContainerPath(U16(dir / "b.vqt"));
      reader.SetPassword("pw");
      fs::create_directory(dir / "out");
      const ArchiveResult result = reader.ExtractAll(U16(dir / "out"), JobOptions{}, verify_only);
#ifdef _WIN32
      // Windows takes both names; Wine keeps names in its host's UTF-8,
      // which has no spelling for the second.
      if (!UnderWine() || c.name != lone) {
        EXPECT_EQ(result, ArchiveResult::kSuccess);
      }
#else
      EXPECT_EQ(result, ArchiveResult::kRecordFailed);
      EXPECT_EQ(reader.last_failure(), RecordFailure::kCreateFailed);
      ASSERT_EQ(events.messages.size(), 1u);
      EXPECT_EQ(events.messages[0].id, message_id::kCannotCreateNamedFile);
      EXPECT_EQ(events.messages[0].args, std::vector<std::u16string>{c.name});
      EXPECT_EQ(events.file_errors.size(), 1u);
      EXPECT_TRUE(fs::is_empty(dir / "out"));
#endif
      testing::RemoveTree(dir / "out");
    }
  }
}

// A chain of `depth` folders below `root`, the last holding one file.
fs::path MakeChain(const fs::path& root, std::size_t depth) {
  fs::path at = root;
  for (std::size_t i = 0; i < depth; ++i) at /= "d";
  fs::create_directories(at);
  WriteText(at / "leaf.txt", "deep");
  return at;
}

// The file's bytes read through the product's own file access, which takes
// paths of any length on every platform.
std::string ReadThroughProduct(const std::u16string& path) {
  SystemError error = 0;
  auto file = NativeFileSystem().OpenRead(path, Sharing::kShared, &error);
  if (!file) return "(cannot open)";
  std::string text(64, '\0');
  const long long n = file->Read(text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

TEST(Nesting, TheDeepestTreeTheWriterListsRoundTripsAndOneMoreIsRefused) {
  ScratchFolder dir;
  MakeChain(dir / "ok", kMaxFolderDepth - 1);  // "ok" itself is the first level
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "ok", dir / "ok.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "ok.vqt", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  std::u16string leaf = U16(dir / "out" / "ok");
  for (std::size_t i = 1; i < kMaxFolderDepth; ++i) leaf = JoinPath(leaf, u"d");
  EXPECT_EQ(ReadThroughProduct(JoinPath(leaf, u"leaf.txt")), "deep");

  MakeChain(dir / "deep", kMaxFolderDepth);
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  EXPECT_EQ(BuildRecordList(NativeFileSystem(), U16(dir / "deep"), ListOptions{}, &records, &failed,
                            &error),
            ListResult::kTooDeep);
}

// In a dropped folder, a link to a folder is refused by name, wherever it
// points: out of the tree, back into it (a circle), or nowhere that is a
// folder now. A link to a file is stored as the file it points at.
TEST(Links, ALinkToAFolderInADroppedFolderIsRefusedNotFollowed) {
  ScratchFolder dir;
  fs::create_directories(dir / "elsewhere" / "deep");
  WriteText(dir / "elsewhere" / "deep" / "secret.txt", "not dropped");
  WriteText(dir / "elsewhere" / "note.txt", "linked file");
  struct Case {
    const char* what;
    fs::path tree;    // dropped; a tree of its own, as links go only at the end
    fs::path target;  // of the link tree/sub/link
  };
  const Case cases[] = {
      {"out of the tree", dir / "T1", dir / "elsewhere"},
      {"back to its own folder", dir / "T2", dir / "T2"},
      {"to the dropped folder's parent", dir / "T3", dir.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.tree / "sub");
    WriteText(c.tree / "sub" / "a.txt", "a");
    ASSERT_TRUE(MakeLink(c.tree / "sub" / "link", c.target));
    ContainerRecordList records;
    std::u16string failed;
    SystemError error = 0;
    EXPECT_EQ(
        BuildRecordList(NativeFileSystem(), U16(c.tree), ListOptions{}, &records, &failed, &error),
        ListResult::kLinkedFolder);
    EXPECT_EQ(failed, U16(c.tree / "sub" / "link"));
  }

  fs::create_directories(dir / "T");
  ASSERT_TRUE(MakeLink(dir / "T" / "note-link.txt", dir / "elsewhere" / "note.txt"));
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  RecordingEvents reader;
  ASSERT_EQ(Decrypt(NativeFileSystem(), reader, dir / "T.vqt", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_FALSE(fs::is_symlink(dir / "out" / "T" / "note-link.txt"));
  EXPECT_EQ(ReadThroughProduct(U16(dir / "out" / "T" / "note-link.txt")), "linked file");
}

TEST(Links, AFolderOfTheOutputTreeThatIsALinkFailsItsRecordAndNothingGoesThrough) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T" / "inner");
  WriteText(dir / "in" / "T" / "inner" / "payload.txt", "data");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);

  struct Case {
    const char* what;
    fs::path link;  // relative to the output folder
    bool dangling;
  };
  const Case cases[] = {
      {"top folder", "T", false},
      {"inner folder", fs::path("T") / "inner", false},
      {"dangling", "T", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine shows the host's links as reparse points, but not one that
    // leads nowhere.
    if (c.dangling && UnderWine()) continue;
    // Folders of its own for each case, as links go only at the end.
    const std::string n = std::to_string(&c - cases);
    const fs::path out = dir / ("out" + n);
    const fs::path elsewhere = dir / ("elsewhere" + n);
    fs::create_directories(out / "T");
    fs::create_directory(elsewhere);
    fs::remove(out / c.link);
    ASSERT_TRUE(MakeLink(out / c.link, c.dangling ? dir / "nowhere" : elsewhere));

    RecordingEvents reader;
    DecryptInfo info;
    EXPECT_EQ(Decrypt(NativeFileSystem(), reader, dir / "T.vqt", out, "pw", 0, &info),
              ArchiveResult::kRecordFailed);
    EXPECT_EQ(info.failure, RecordFailure::kLinkInTheWay);
    ASSERT_EQ(reader.messages.size(), 1u);
    EXPECT_EQ(reader.messages[0].id, message_id::kLinkInTheWay);
    EXPECT_EQ(reader.messages[0].args,
              std::vector<std::u16string>{LastPathComponent(U16(c.link)).data()});
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
  }
}

#ifdef _WIN32
// A read-only, hidden file that cannot be replaced (another program holds it
// open) keeps its attributes: they are reset only for the replacement and
// restored when it fails.
TEST(Attributes, AFailedReplacementLeavesTheTargetsAttributesAsTheyWere) {
  ScratchFolder dir;
  WriteText(dir / "note.txt", "new");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "note.txt", dir / "note.txt.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  const std::wstring target = (dir / "out" / "note.txt").wstring();
  WriteText(dir / "out" / "note.txt", "old");
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), kKept));
  UniqueFileHandle holder(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
  DecryptInfo info;
  const ArchiveResult result =
      Decrypt(NativeFileSystem(), events, dir / "note.txt.vqt", dir / "out", "pw", 0, &info);
  holder.Reset();
  EXPECT_EQ(result, ArchiveResult::kRecordFailed);
  EXPECT_EQ(info.failure, RecordFailure::kWriteFailed);
  EXPECT_EQ(::GetFileAttributesW(target.c_str()) & kKept, kKept);
  EXPECT_EQ(ReadThroughProduct(U16(dir / "out" / "note.txt")), "old");
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

// What stands in the way of a replacement: a read-only or a hidden file on
// Windows, a file without write permission (mode 0444) on POSIX.
struct InTheWay {
  const char* what;
  std::uint32_t attributes;  // Windows attributes; 0 on POSIX
};

#ifdef _WIN32
constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
constexpr InTheWay kInTheWayCases[] = {{"read-only", FILE_ATTRIBUTE_READONLY},
                                       {"hidden", FILE_ATTRIBUTE_HIDDEN},
                                       {"read-only and hidden", kInTheWay}};
#else
constexpr InTheWay kInTheWayCases[] = {{"mode 0444", 0}};
#endif
constexpr fs::perms kReadOnlyMode =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

void PutInTheWay(const fs::path& file, const InTheWay& how) {
#ifdef _WIN32
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), how.attributes));
  ASSERT_EQ(::GetFileAttributesW(file.c_str()) & kInTheWay, how.attributes);
#else
  static_cast<void>(how);
  fs::permissions(file, kReadOnlyMode);
#endif
}

// The file that replaced one in the way: on Windows without either
// attribute, on POSIX with the mode of the file it replaced.
void ExpectReplacement(const fs::path& file) {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & kInTheWay, 0u);
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kReadOnlyMode);
#endif
}

// A file in the way of an extracted file, or of a new container, is
// replaced: without a question, and after the user answers Replace (Yes for
// a container). The container code never leaves it to the platform, which
// refuses to replace a read-only file.
TEST(Attributes, AReadOnlyOrHiddenTargetIsReplaced) {
  ScratchFolder dir;
  fs::create_directory(dir / "in");
  WriteText(dir / "in" / "note.txt", "new");
  RecordingEvents events;
  ASSERT_EQ(
      Encrypt(NativeFileSystem(), events, dir / "in" / "note.txt", dir / "note.txt.vqt", "pw"),
      ArchiveResult::kSuccess);
  const Bytes container = ReadBytes(dir / "note.txt.vqt");
  for (const InTheWay& how : kInTheWayCases) {
    for (const int confirm_overwrite : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << how.what << ", confirm overwrite " << confirm_overwrite);
      const fs::path out = dir / "out";
      testing::RemoveTree(out);
      fs::create_directory(out);

      WriteText(out / "note.txt", "old");
      PutInTheWay(out / "note.txt", how);
      RecordingEvents reader;
      reader.overwrite_answers = {ConfirmResult::kReplace};
      EXPECT_EQ(
          Decrypt(NativeFileSystem(), reader, dir / "note.txt.vqt", out, "pw", confirm_overwrite),
          ArchiveResult::kSuccess);
      EXPECT_EQ(reader.asked.size(), static_cast<std::size_t>(confirm_overwrite));
      EXPECT_EQ(ReadThroughProduct(U16(out / "note.txt")), "new");
      ExpectReplacement(out / "note.txt");

      // An earlier container where the new one goes.
      WriteText(out / "note.txt.vqt", "an earlier container");
      PutInTheWay(out / "note.txt.vqt", how);
      RecordingEvents writer;
      writer.message_reply = kReplyYes;
      CSelfExtractor extractor(NativeFileSystem(), writer);
      extractor.AddRecord({RecordKind::kFile, u"note.txt", 3, 0, 0});
      extractor.SetSourceFolder(U16(dir / "in"));
      extractor.SetPassword("pw");
      extractor.SetCheckByteSeed([] { return 1u; });
      testing::TestPrefixes prefixes;
      JobOptions options;
      options.confirm_overwrite = confirm_overwrite;
      EXPECT_EQ(extractor.CreateOutput(prefixes, kContainerPrefixResource,
                                       U16(out / "note.txt.vqt"), options),
                ArchiveResult::kSuccess);
      EXPECT_EQ(writer.messages.size(), static_cast<std::size_t>(confirm_overwrite));
      EXPECT_EQ(ReadBytes(out / "note.txt.vqt"), container);
      ExpectReplacement(out / "note.txt.vqt");
    }
  }
}

TEST(Permissions, NewFilesAreTheOwnersAndReplacedFilesKeepTheirMode) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#endif
  ScratchFolder dir;
  WriteText(dir / "private.txt", "mine");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "private.txt", dir / "p.vqt", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_EQ(fs::status(dir / "p.vqt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::create_directory(dir / "new");
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "p.vqt", dir / "new", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_EQ(fs::status(dir / "new" / "private.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::create_directory(dir / "old");
  WriteText(dir / "old" / "private.txt", "old");
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "old" / "private.txt", shared);
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "p.vqt", dir / "old", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_EQ(fs::status(dir / "old" / "private.txt").permissions() & fs::perms::all, shared);
  EXPECT_EQ(ReadBytes(dir / "old" / "private.txt"), Bytes({'m', 'i', 'n', 'e'}));
}

}  // namespace
}  // namespace tarnvault
