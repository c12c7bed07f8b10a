// The record list and what reading a directory costs. This program counts
// every allocation (support/counting_heap.cpp): reading a directory must
// never hold more than twice its bytes plus a small fixed part, whatever
// its shape and whatever its count claims, and memory that runs out is a
// refusal, not a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/container.h"
#include "format/directory_codec.h"
#include "support/counting_heap.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PutDirectoryRecord;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::U16;

// What reading may hold besides twice the directory: the read cache
// (64 KiB), a record block not yet filled (up to 512 KiB) and small change.
constexpr std::size_t kFixedBytes = 1 << 20;

// Two ideographs per number: distinct names for up to 20,992^2 records.
std::u16string TwoUnitName(std::size_t i) {
  return {static_cast<char16_t>(0x4E00 + i / 0x5200), static_cast<char16_t>(0x4E00 + i % 0x5200)};
}

// A directory in file order (the last record first) and its count.
struct Directory {
  Bytes bytes;
  std::uint32_t count = 0;
};

// `folders` empty folders side by side, named by `name`.
Directory EmptyFolders(std::size_t folders,
                       const std::function<std::u16string(std::size_t)>& name) {
  Directory d;
  for (std::size_t i = folders; i-- > 0;) {
    PutDirectoryRecord(&d.bytes, 3, u"");
    PutDirectoryRecord(&d.bytes, 2, name(i));
  }
  d.count = static_cast<std::uint32_t>(2 * folders);
  return d;
}

Directory FilesInOneFolder(std::size_t files, std::size_t name_units) {
  Directory d;
  PutDirectoryRecord(&d.bytes, 3, u"");
  for (std::size_t i = files; i-- > 0;) {
    std::u16string name(name_units, u'x');
    std::copy_n(TwoUnitName(i).begin(), 2, name.begin());
    PutDirectoryRecord(&d.bytes, 1, name, 0, 0, 0);
  }
  PutDirectoryRecord(&d.bytes, 2, u"F");
  d.count = static_cast<std::uint32_t>(files + 2);
  return d;
}

// `chains` folders side by side, each the top of folders nested as deep as
// a container may go.
Directory DeepChains(std::size_t chains) {
  Directory d;
  for (std::size_t i = chains; i-- > 0;) {
    for (std::size_t level = 0; level < kMaxFolderDepth; ++level)
      PutDirectoryRecord(&d.bytes, 3, u"");
    for (std::size_t level = kMaxFolderDepth; level-- > 1;) PutDirectoryRecord(&d.bytes, 2, u"d");
    PutDirectoryRecord(&d.bytes, 2, TwoUnitName(i));
  }
  d.count = static_cast<std::uint32_t>(2 * kMaxFolderDepth * chains);
  return d;
}

// A container of `directory` after `data` bytes of data area; the
// directory's own bytes are released before it is read.
fs::path WriteContainer(const ScratchFolder& dir, Directory directory, const Bytes& data = {}) {
  Bytes file{'K', 'Z', 'Q'};
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), directory.bytes.begin(), directory.bytes.end());
  const Bytes trailer = testing::Trailer(directory.count);
  file.insert(file.end(), trailer.begin(), trailer.end());
  const fs::path path = dir / "big.vqt";
  testing::WriteBytes(path, file);
  return path;
}

struct Reading {
  ArchiveResult result = ArchiveResult::kSuccess;
  std::size_t records = 0;
  std::size_t peak = 0;  // the most held at once while reading, beyond what was held before
};

Reading ReadAndMeasure(const fs::path& container, std::uint64_t limit = kMaxDirectoryBytes) {
  RecordingEvents events;
  CSelfExtractor reader(NativeFileSystem(), events);
  reader.SetDirectoryLimit(limit);
  const std::u16string path = U16(container);
  const std::size_t before = testing::HeapInUse();
  testing::ResetHeapPeak();
  Reading reading;
  reading.result = reader.ReadDirectory(path);
  reading.peak = testing::HeapPeak() - before;
  reading.records = reader.records().size();
  return reading;
}

TEST(DirectoryMemory, ReadingHoldsAtMostTwiceTheDirectory) {
  struct Case {
    const char* what;
    std::function<Directory()> make;
    ArchiveResult expected;
    std::size_t records;  // on success
  };
  const Case cases[] = {
      // The most a directory can cost per byte: the shortest records, all
      // in one folder, found twice over only when the folder ends.
      {"300,000 empty folders of one name",
       [] { return EmptyFolders(300000, [](std::size_t) { return u"a"; }); },
       ArchiveResult::kInvalidDirectory, 0},
      {"300,000 empty folders, two-unit names", [] { return EmptyFolders(300000, TwoUnitName); },
       ArchiveResult::kSuccess, 600000},
      {"20,000 files with 255-unit names", [] { return FilesInOneFolder(20000, 255); },
       ArchiveResult::kSuccess, 20002},
      {"2,000 chains of folders nested 256 deep", [] { return DeepChains(2000); },
       ArchiveResult::kSuccess, 1024000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    Directory directory = c.make();
    const std::size_t bytes = directory.bytes.size();
    const fs::path container = WriteContainer(dir, std::move(directory));
    const Reading reading = ReadAndMeasure(container);
    EXPECT_EQ(reading.result, c.expected);
    if (c.expected == ArchiveResult::kSuccess) {
      EXPECT_EQ(reading.records, c.records);
    }
    EXPECT_LE(reading.peak, 2 * bytes + kFixedBytes) << "directory of " << bytes << " bytes";
    std::printf("%-42s directory %9zu bytes, peak %9zu bytes (%.2f x)\n", c.what, bytes,
                reading.peak, static_cast<double>(reading.peak) / static_cast<double>(bytes));
  }
}

// A container read back against the list it was written from (before the
// originals go) holds no second list: the directory is compared as it is
// read.
TEST(DirectoryMemory, ReadingBackAgainstTheWrittenListHoldsNoSecondList) {
  ScratchFolder dir;
  Directory directory = EmptyFolders(300000, TwoUnitName);
  const std::size_t bytes = directory.bytes.size();
  const fs::path container = WriteContainer(dir, std::move(directory));
  RecordingEvents events;
  CSelfExtractor reader(NativeFileSystem(), events);
  ASSERT_EQ(reader.ReadDirectory(U16(container)), ArchiveResult::kSuccess);
  reader.SetPassword("pw");
  const std::size_t before = testing::HeapInUse();
  testing::ResetHeapPeak();
  // The data area holds no password record: past the directory, the read
  // back stops at the password.
  EXPECT_EQ(reader.VerifyAgainstRecords(U16(container)), ArchiveResult::kWrongPassword);
  const std::size_t peak = testing::HeapPeak() - before;
  EXPECT_LE(peak, kFixedBytes) << "directory of " << bytes << " bytes";
  std::printf("read back against a list of %zu records: peak %zu bytes beyond the list\n",
              reader.records().size(), peak);
}

TEST(DirectoryMemory, NothingIsSetAsideForWhatTheCountClaims) {
  ScratchFolder dir;
  // 65,536 records claimed, and as many bytes before the trailer, but the
  // third record is no record: its kind byte is 7.
  const Directory one_folder = EmptyFolders(1, [](std::size_t) { return u"a"; });
  Directory claimed = one_folder;
  claimed.count = 65536;
  const Reading bad = ReadAndMeasure(WriteContainer(dir, claimed, Bytes(70000, 7)));
  EXPECT_EQ(bad.result, ArchiveResult::kInvalidDirectory);
  EXPECT_LE(bad.peak, kFixedBytes);
  // A million placeholders hold nothing.
  Directory placeholders;
  placeholders.bytes.assign(1000000, 0);
  placeholders.count = 1000000;
  const Reading none = ReadAndMeasure(WriteContainer(dir, placeholders));
  EXPECT_EQ(none.result, ArchiveResult::kNoRecords);
  EXPECT_LE(none.peak, kFixedBytes);
}

TEST(DirectoryMemory, TooLongOrOutOfMemoryIsARefusal) {
  ScratchFolder dir;
  Directory directory = EmptyFolders(200000, TwoUnitName);
  const std::size_t bytes = directory.bytes.size();
  const fs::path container = WriteContainer(dir, std::move(directory));
  // Past the limit: refused once the limit is read, holding no more.
  const Reading limited = ReadAndMeasure(container, 100000);
  EXPECT_EQ(limited.result, ArchiveResult::kDirectoryTooLarge);
  EXPECT_LE(limited.peak, 2 * 100000 + kFixedBytes);
  EXPECT_EQ(limited.records, 0u);
  EXPECT_EQ(ReadAndMeasure(container, bytes).result, ArchiveResult::kSuccess);
  // Memory that runs out part way gives the same refusal.
  testing::SetHeapLimit(testing::HeapInUse() + bytes / 2);
  const Reading starved = ReadAndMeasure(container);
  testing::SetHeapLimit(0);
  EXPECT_EQ(starved.result, ArchiveResult::kDirectoryTooLarge);
  EXPECT_EQ(starved.records, 0u);
}

TEST(DirectoryMemory, TheWriterRefusesADirectoryPastTheLimit) {
  ScratchFolder dir;
  RecordingEvents events;
  CSelfExtractor writer(NativeFileSystem(), events);
  writer.AddRecord({RecordKind::kFolderBegin, u"F", 0, 0, 0});
  for (std::size_t i = 0; i < 100; ++i)
    writer.AddRecord({RecordKind::kFolderBegin, TwoUnitName(i)});
  for (std::size_t i = 0; i < 101; ++i) writer.AddRecord({RecordKind::kFolderEnd, u""});
  EXPECT_EQ(writer.records().directory_bytes(), 7 + 100 * 9 + 101u);
  writer.SetDirectoryLimit(writer.records().directory_bytes() - 1);
  writer.SetPassword("pw");
  testing::TestPrefixes prefixes;
  EXPECT_EQ(
      writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "F.vqt"), JobOptions{}),
      ArchiveResult::kDirectoryTooLarge);
  EXPECT_FALSE(fs::exists(dir / "F.vqt"));
  writer.SetDirectoryLimit(writer.records().directory_bytes());
  EXPECT_EQ(
      writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "F.vqt"), JobOptions{}),
      ArchiveResult::kSuccess);
}

// ---------------------------------------------------------------------------
// The list itself

TEST(ContainerRecordList, KeepsEveryRecordAsAppendedAcrossBlocks) {
  // Enough records for several blocks and index entries; names of every
  // length class, the one past what a header unit holds among them, and
  // one longer than a whole block.
  std::vector<ContainerRecord> appended;
  for (std::uint32_t i = 0; i < 40000; ++i) {
    const std::size_t units = i == 777 ? 20000 : i == 30001 ? 300000 : 1 + i % 97;
    const auto kind = static_cast<RecordKind>(1 + i % 3);
    ContainerRecord record{kind, std::u16string(units, static_cast<char16_t>(u'a' + i % 26))};
    if (kind == RecordKind::kFolderEnd) record.name.clear();
    if (kind == RecordKind::kFile) record = {kind, record.name, i, ~i, i * 7919u};
    appended.push_back(record);
  }
  ContainerRecordList list;
  std::uint64_t directory = 0;
  for (const ContainerRecord& record : appended) {
    list.push_back(record);
    directory += DirectoryBytesOf(record.kind, record.name.size());
  }
  ASSERT_EQ(list.size(), appended.size());
  EXPECT_EQ(list.directory_bytes(), directory);
  EXPECT_EQ(list.ToVector(), appended);  // in order, by iteration
  for (std::size_t i = 0; i < appended.size(); i += 13) {
    EXPECT_EQ(list[i].ToRecord(), appended[i]) << i;
  }
  EXPECT_EQ(list.back().ToRecord(), appended.back());

  // The writer fills in a File record's numbers once it has written it.
  list.SetOffset(3, 11);
  list.SetSizes(3, 22, 33);
  list.SetSizes(4, 5, 6);  // a FolderBegin: nothing changes
  EXPECT_EQ(list[3].ToRecord(), (ContainerRecord{RecordKind::kFile, appended[3].name, 22, 33, 11}));
  EXPECT_EQ(list[4].ToRecord(), appended[4]);
  EXPECT_EQ(list[2].ToRecord(), appended[2]);

  ContainerRecordList moved = std::move(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(moved[2].ToRecord(), appended[2]);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.memory_bytes(), 0u);
  EXPECT_EQ(moved.begin(), moved.end());
}

TEST(ContainerRecordList, ADirectoryReadsBackAsItWasWritten) {
  const ContainerRecordList written{
      {RecordKind::kFolderBegin, u"Docs", 0, 0, 0}, {RecordKind::kFile, u"a.txt", 5, 20, 3},
      {RecordKind::kFolderBegin, u"Sub", 0, 0, 0},  {RecordKind::kFile, u"b.txt", 7, 22, 23},
      {RecordKind::kFolderEnd, u"", 0, 0, 0},       {RecordKind::kFolderEnd, u"", 0, 0, 0}};
  Bytes tail;
  AppendDirectory(written, &tail);
  // The example directory: 1 + 1 + 27 + 11 + 27 + 13 bytes, then the count.
  ASSERT_EQ(tail.size(), 80 + kTrailerHeadBytes);
  EXPECT_EQ(tail[0], 3);
  EXPECT_EQ(tail[79], 2);
  std::size_t pos = 80;
  const ReadBack read_back = [&](void* out, std::size_t size) {
    if (pos < size) return ReadBackStatus::kOutOfRange;
    pos -= size;
    std::copy_n(tail.begin() + static_cast<std::ptrdiff_t>(pos), size,
                static_cast<std::uint8_t*>(out));
    return ReadBackStatus::kOk;
  };
  ContainerRecordList read;
  ASSERT_EQ(DecodeDirectory(6, read_back, kMaxDirectoryBytes, &read), ArchiveResult::kSuccess);
  EXPECT_EQ(read.ToVector(), written.ToVector());
  EXPECT_EQ(pos, 0u);
}

}  // namespace
}  // namespace tarnvault
