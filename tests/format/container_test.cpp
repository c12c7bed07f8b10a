#include "format/container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "base/text.h"
#include "format/chunk_cipher.h"
#include "format/record_names.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Decrypt;
using testing::DecryptInfo;
using testing::Encrypt;
using testing::FaultyFileSystem;
using testing::PatternBytes;
using testing::PutDirectoryRecord;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::Trailer;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;
using testing::WriteText;

// Reads a little-endian 32-bit value at `at`. A uint8_t is promoted to int before shifting, so the
// top byte is cast to uint32_t first: shifting a value of 0x80 or more left by 24 would overflow
// int. The lower three bytes, shifted by at most 16, stay below 2^24 and fit in int.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Overwrites four existing bytes at `at` with `v`, low byte first. It indexes rather than appends,
// so the vector must already hold at + 4 bytes; it is used to patch a size or a packed size inside
// a File record.
void PutU32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    (*b)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The chunk lengths of every stream of the payload, stream by stream, as the
// directory describes them (password record first).
struct ChunkWalk {
  // The payload length of every chunk in file order, without the 2-byte length headers: first the
  // password record's chunks, then each File stream in list order.
  std::vector<std::size_t> lengths;
  // How many of the leading entries of `lengths` belong to the password record, which has no
  // directory entry of its own.
  std::size_t password_chunks = 0;
  // Tests compare this with the start of the directory, which shows that the streams and the
  // directory are contiguous.
  std::size_t end = 0;  // where the last chunk ends
};

// Walks the data area from `payload` (3 for a .vqt, after KZQ) using only the chunk headers and
// the directory. The password record is taken to run until the first File offset; each File stream
// is then read until its chunk lengths add up to packed_size. packed_size therefore counts payload
// bytes only: a stream stored as chunks of 4096 and 16 bytes has a packed size of 4112 but covers
// 4116 bytes of the file.
ChunkWalk WalkChunks(const Bytes& file, std::size_t payload,
                     const std::vector<ContainerRecord>& records) {
  ChunkWalk walk;
  std::size_t pos = payload;
  // The password record runs up to the first file's offset (or the directory).
  std::size_t end = file.size() - kTrailerLength;
  // Offsets in File records are absolute file positions, so the first File record's offset is
  // exactly where the password record must stop.
  for (const auto& r : records) {
    if (r.kind == RecordKind::kFile) {
      end = r.offset;
      break;
    }
  }
  // The loop does not check that a password chunk ends exactly on `end`. An overshoot shows up in
  // the first File record's position check below.
  while (pos < end) {
    const std::size_t l = file[pos] | (static_cast<std::size_t>(file[pos + 1]) << 8);
    walk.lengths.push_back(l);
    ++walk.password_chunks;
    pos += 2 + l;
  }
  // Folder records carry no data, so only File records move the walk on. Each one must begin where
  // the previous stream ended, which the EXPECT on the offset checks.
  for (const auto& r : records) {
    if (r.kind != RecordKind::kFile) continue;
    EXPECT_EQ(pos, r.offset);
    std::size_t consumed = 0;
    // If a stream's chunks overshoot its packed_size, `consumed` ends above it and the EXPECT
    // after the loop fails.
    while (consumed < r.packed_size) {
      const std::size_t l = file[pos] | (static_cast<std::size_t>(file[pos + 1]) << 8);
      walk.lengths.push_back(l);
      consumed += l;
      pos += 2 + l;
    }
    EXPECT_EQ(consumed, r.packed_size);
  }
  walk.end = pos;
  return walk;
}

// Reads only the directory of `container` with a fresh reader and returns the records in list
// order, not in file order. A failed read is reported through EXPECT; after a refusal the reader's
// list is empty, as HostileDirectory checks.
std::vector<ContainerRecord> Directory(const fs::path& container) {
  RecordingEvents events;
  CSelfExtractor reader(NativeFileSystem(), events);
  EXPECT_EQ(reader.ReadDirectory(U16(container)), ArchiveResult::kSuccess);
  return reader.records().ToVector();
}

// ---------------------------------------------------------------------------
// Round trips

struct SizeCase {
  // Length in bytes of the generated source file.
  std::size_t size;
  // Passed to PatternBytes to choose the kind of pattern. This changes how far the stream shrinks
  // and so how many chunks it needs.
  bool compressible;
};

// The one test body below runs once for each SizeCase in the Sizes instantiation.
class FileRoundTrip : public ::testing::TestWithParam<SizeCase> {};

// Encrypts a single file, checks the container's shape byte by byte, then extracts it and
// compares.
TEST_P(FileRoundTrip, ExtractsTheSameBytesAndEveryChunkIsWholeBlocks) {
  ScratchFolder dir;
  const Bytes content = PatternBytes(GetParam().size, 7, GetParam().compressible);
  fs::create_directory(dir / "in");
  WriteBytes(dir / "in" / "data.bin", content);
  RecordingEvents events;
  ASSERT_EQ(
      Encrypt(NativeFileSystem(), events, dir / "in" / "data.bin", dir / "data.bin.vqt", "pass"),
      ArchiveResult::kSuccess);

  const Bytes container = ReadBytes(dir / "data.bin.vqt");
  // A .vqt starts with these three bytes, which is why WalkChunks is given 3 as the payload start.
  ASSERT_EQ(std::string(container.begin(), container.begin() + 3), "KZQ");
  const auto records = Directory(dir / "data.bin.vqt");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, u"data.bin");
  EXPECT_EQ(records[0].size, content.size());
  // The chunk cipher only shifts a tail shorter than 16 bytes, so a chunk whose length is not a
  // multiple of 16 would leave bytes outside the block cipher. This writer must cut whole blocks,
  // at least one and at most 4096 bytes per chunk.
  for (std::size_t l : WalkChunks(container, 3, records).lengths) {
    EXPECT_EQ(l % 16, 0u) << "a chunk tail would be left unencrypted";
    EXPECT_GE(l, 16u);
    EXPECT_LE(l, 4096u);
  }

  fs::create_directory(dir / "out");
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "data.bin.vqt", dir / "out", "pass"),
            ArchiveResult::kSuccess);
  EXPECT_EQ(ReadBytes(dir / "out" / "data.bin"), content);
  // Besides the content check, the single file in `out` must carry its own name, not a temporary
  // one.
  EXPECT_EQ(fs::directory_iterator(dir / "out")->path().filename(), "data.bin")
      << "no temporary file may stay behind";
}

// Sizes 0 and 1 are the smallest streams; 4095, 4096 and 4097 sit around the 4096-byte chunk
// limit; 200000 and 300001 need many chunks, and 300001 is not a multiple of 16.
INSTANTIATE_TEST_SUITE_P(Sizes, FileRoundTrip,
                         ::testing::Values(SizeCase{0, true}, SizeCase{1, true},
                                           SizeCase{4095, true}, SizeCase{4096, false},
                                           SizeCase{4097, false}, SizeCase{200000, true},
                                           SizeCase{300001, false}));

// The Docs example: a folder with a file and a subfolder holding a file.
class DocsTree : public ::testing::Test {
 protected:
  // Builds Docs with a.txt holding 17 bytes and Sub/b.txt holding 10000 pattern bytes, then
  // encrypts the tree into Docs.vqt. Members are initialised before SetUp runs, so `dir`, `events`
  // and `password` are ready here; a failed ASSERT ends SetUp and the test is reported as failed.
  void SetUp() override {
    fs::create_directories(dir / "in" / "Docs" / "Sub");
    WriteText(dir / "in" / "Docs" / "a.txt", "alpha alpha alpha");
    WriteBytes(dir / "in" / "Docs" / "Sub" / "b.txt", PatternBytes(10000, 3));
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "Docs", dir / "Docs.vqt", password),
              ArchiveResult::kSuccess);
  }
  ScratchFolder dir;
  RecordingEvents events;
  // The password every DocsTree test uses to open Docs.vqt; the wrong-password test varies it.
  std::string password = "pass";
};

TEST_F(DocsTree, DirectoryIsWrittenBackwardsWithTheRecordLengthsOfTheFormat) {
  const Bytes file = ReadBytes(dir / "Docs.vqt");
  // The trailer starts with the 32-bit record count at a fixed distance from the end. Six records:
  // Docs, a.txt, Sub, b.txt and two FolderEnds.
  const std::size_t count_at = file.size() - kTrailerLength;
  EXPECT_EQ(U32At(file, count_at), 6u);
  // Trailer texts are UTF-16LE.
  const char16_t* version = u"1.10";
  // Only the low byte of each UTF-16LE unit is compared with the text. The digits and dot have
  // zero high bytes, which this loop does not read.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(file[count_at + 4 + 2 * static_cast<std::size_t>(i)], version[i]);
  // The list is depth-first in the order the file system lists the folder;
  // reading backwards from the count meets it in list order, with the
  // record lengths of the format: Docs 13, a.txt 27, Sub 11, b.txt 27,
  // FolderEnd 1.
  const auto records = Directory(dir / "Docs.vqt");
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].name, u"Docs");
  EXPECT_EQ(records[5].kind, RecordKind::kFolderEnd);
  // The lengths follow 5 + 2n bytes for a FolderBegin of n units (Docs: 5 + 8 = 13), 17 + 2n for a
  // File (a.txt: 17 + 10 = 27) and 1 for a FolderEnd. Both FolderEnds share the empty-name key.
  const std::map<std::u16string, std::size_t> expected = {
      {u"Docs", 13}, {u"a.txt", 27}, {u"Sub", 11}, {u"b.txt", 27}, {u"", 1}};
  // Each record's last byte is its kind. Checking file[pos - 1] and then stepping back by the
  // record's length shows that reading backwards from the count meets the records in list order.
  std::size_t pos = count_at;
  for (const auto& r : records) {
    EXPECT_EQ(file[pos - 1], static_cast<std::uint8_t>(r.kind));
    pos -= expected.at(r.name);
  }
  for (const auto& r : records) {
    if (r.kind == RecordKind::kFile) {
      // The directory stores the uncompressed length: 17 for "alpha alpha alpha" and 10000 for
      // b.txt.
      EXPECT_EQ(r.size, r.name == u"a.txt" ? 17u : 10000u);
    }
  }
  const auto walk = WalkChunks(file, 3, records);
  // The 256-byte password record compresses into one chunk here, so the first File stream begins
  // right after it.
  EXPECT_EQ(walk.password_chunks, 1u);
  EXPECT_EQ(pos, walk.end) << "the directory starts where the last chunk ends";
}

TEST_F(DocsTree, ExtractsTheTreeAndReportsProgressInProtocolOrder) {
  RecordingEvents reader;
  fs::create_directory(dir / "out");
  ASSERT_EQ(Decrypt(NativeFileSystem(), reader, dir / "Docs.vqt", dir / "out", password),
            ArchiveResult::kSuccess);
  EXPECT_EQ(TreeContents(dir / "out"), TreeContents(dir / "in"));
  ASSERT_FALSE(reader.codes.empty());
  // The reader's first progress code is 0, and code 2 appears once for each of the six records.
  EXPECT_EQ(reader.codes.front(), 0);
  std::vector<std::u16string> names;
  std::vector<std::u16string> files;
  for (const auto& r : Directory(dir / "Docs.vqt")) {
    names.push_back(r.name);
    if (r.kind == RecordKind::kFile) files.push_back(r.name);
  }
  // Reading reports every record, writing only File records.
  EXPECT_EQ(reader.begun, names);
  EXPECT_EQ(std::count(reader.codes.begin(), reader.codes.end(), 2), 6);
  EXPECT_EQ(events.begun, files);
}

// Each wrong password is refused separately, so four calls give four messages. "Pass" differs only
// in case and "pas" and "passs" by one character, so the comparison is exact.
TEST_F(DocsTree, WrongPasswordShowsMessage53AndWritesNothing) {
  RecordingEvents reader;
  fs::create_directory(dir / "out");
  for (const char* wrong : {"Pass", "pas", "passs", "x"}) {
    EXPECT_EQ(Decrypt(NativeFileSystem(), reader, dir / "Docs.vqt", dir / "out", wrong),
              ArchiveResult::kWrongPassword);
  }
  ASSERT_EQ(reader.messages.size(), 4u);
  EXPECT_EQ(reader.messages[0].id, message_id::kWrongPassword);
  EXPECT_EQ(reader.messages[0].icon, MessageIcon::kError);
  // A refused password writes nothing, not even the top folder.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Encrypts the same tree again with seed 99 in place of the default SetUp used. Everything but the
// last 512 bytes must match, so compression, chunk encryption and the directory depend only on
// content and password, while the check bytes and their encrypted copy follow the seed.
TEST_F(DocsTree, SameContentAndPasswordGiveTheSameEncryptedData) {
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "Docs", dir / "again.vqt", password,
                    nullptr, kContainerPrefixResource, 99),
            ArchiveResult::kSuccess);
  const Bytes a = ReadBytes(dir / "Docs.vqt");
  const Bytes b = ReadBytes(dir / "again.vqt");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end() - 512, b.begin()));
  EXPECT_FALSE(std::equal(a.end() - 512, a.end(), b.end() - 512)) << "check bytes follow the seed";
}

// ---------------------------------------------------------------------------
// Key slices across skipped records

TEST(KeySlices, FortyCharacterPasswordExtractsWithSkippedRecords) {
  ScratchFolder dir;
  const std::string password = "0123456789abcdefghijABCDEFGHIJ!#$%&()*+";  // 39 + 1 below
  // Three key slices: bytes 0 to 15, 16 to 31, and 32 to 39 zero-padded.
  const std::string pw40 = password + "z";
  ASSERT_EQ(pw40.size(), 40u);
  fs::create_directories(dir / "in" / "T");
  // Sizes chosen so the records span 1, 2 and several chunks.
  const char* names[] = {"f0", "f1", "f2", "f3", "f4"};
  // Sizes are i * 9000 + 10: 10, 9010, 18010, 27010 and 36010 bytes of pattern that barely
  // compresses. At no more than 4096 bytes per chunk, the largest stream needs at least nine
  // chunks.
  for (std::uint32_t i = 0; i < 5; ++i) {
    WriteBytes(dir / "in" / "T" / names[i], PatternBytes(i * 9000 + 10, i, false));
  }
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", pw40),
            ArchiveResult::kSuccess);

  // Pre-create some targets and keep them with No: their chunks are skipped,
  // and every later record must still decrypt with the right slice.
  fs::create_directories(dir / "out" / "T");
  // The file system's listing order decides which file comes first, so the order is read back from
  // the container rather than assumed from the names.
  const auto records = Directory(dir / "T.vqt");
  std::vector<std::u16string> order;
  for (const auto& r : records) {
    if (r.kind == RecordKind::kFile) order.push_back(r.name);
  }
  ASSERT_EQ(order.size(), 5u);
  // Targets already exist for the first, third and fourth files in list order; the other two have
  // none and are written without a question.
  for (std::size_t i : {0u, 2u, 3u}) WriteText(dir / "out" / "T" / fs::path(order[i]), "old");

  RecordingEvents reader;
  // Answers are used in the order questions are asked: keep order[0], replace order[2], keep
  // order[3]. A kept file's chunks are skipped, and skipping must still advance the cipher to the
  // next slice, or order[1] and order[4] would decrypt under the wrong key.
  reader.overwrite_answers = {ConfirmResult::kKeep, ConfirmResult::kReplace, ConfirmResult::kKeep};
  DecryptInfo info;
  // With this argument at 1 the reader asks before each existing target, as `asked` shows, and
  // `info` records that something was skipped.
  ASSERT_EQ(Decrypt(NativeFileSystem(), reader, dir / "T.vqt", dir / "out", pw40, 1, &info),
            ArchiveResult::kSuccess);
  EXPECT_TRUE(info.skipped);
  EXPECT_EQ(reader.asked, (std::vector<std::u16string>{order[0], order[2], order[3]}));
  for (std::size_t i = 0; i < 5; ++i) {
    const fs::path out = dir / "out" / "T" / fs::path(order[i]);
    // Kept files still hold "old"; the replaced and the new ones must match their sources byte for
    // byte.
    if (i == 0 || i == 3) {
      EXPECT_EQ(ReadBytes(out), Bytes({'o', 'l', 'd'}));
    } else {
      EXPECT_EQ(ReadBytes(out), ReadBytes(dir / "in" / "T" / fs::path(order[i]))) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The trailer's check block

// The 256 check bytes under key slice 0 as one chunk, computed from the block
// function alone: AES-128 in CBC mode with an all-zero IV over 16 whole
// blocks, the key being the password's first 16 bytes, zero-padded.
Bytes CheckBlockOf(std::string_view password, const std::uint8_t* check) {
  // The key is the password's first 16 bytes, with the rest left zero for a shorter password;
  // "pw", for example, gives its two bytes and 14 zeros. This matches slice 0 of the chunk cipher.
  std::uint8_t key[16] = {};
  std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 16), key);
  const AesKey block(key);
  Bytes out(256);
  std::uint8_t chain[16] = {};  // the IV
  // Each plaintext block is XORed into the previous ciphertext block (the zero IV at first) and
  // encrypted in place. 256 bytes are 16 whole blocks, so no shifted tail arises.
  for (std::size_t at = 0; at < 256; at += 16) {
    for (std::size_t i = 0; i < 16; ++i) chain[i] ^= check[at + i];
    block.EncryptBlock(chain, chain);
    std::copy_n(chain, 16, out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

// The last 256 bytes are the 256 bytes before them encrypted under slice 0,
// whatever slice the data's last chunk took: the key is loaded afresh.
void ExpectCheckBlock(const fs::path& container, std::string_view password) {
  const Bytes file = ReadBytes(container);
  ASSERT_GE(file.size(), kTrailerLength);
  // The trailer ends with the 256 check bytes in the clear and then the same bytes encrypted, so
  // the check bytes start 512 from the end.
  const std::uint8_t* check = file.data() + file.size() - 512;
  const Bytes encrypted(file.end() - 256, file.end());
  EXPECT_EQ(encrypted, CheckBlockOf(password, check));
  // Pseudo-random: not one byte repeated, and not left in the clear.
  EXPECT_GT(std::set<std::uint8_t>(check, check + 256).size(), 64u);
  EXPECT_FALSE(std::equal(check, check + 256, encrypted.begin()));
}

TEST(CheckBlock, IsTheCheckBytesUnderSliceZeroFromTheBlockCipherAlone) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T");
  WriteBytes(dir / "in" / "T" / "noise.bin", PatternBytes(20000, 4, false));
  WriteBytes(dir / "in" / "T" / "text.txt", PatternBytes(7000, 5));
  std::string every_byte;  // 255 bytes, 16 slices, no zero
  for (int i = 1; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  // Non-ASCII passwords as the ANSI code page gives them: a typed
  // password is converted before it reaches the cipher.
  const std::string japanese = "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68";  // 932
  const std::string german =
      "Gr\xFC\xDF"
      "e";  // "Grüße" in 1252
#ifdef _WIN32
  // On Windows, the wide form converted through code page 932 must give exactly the bytes of
  // `japanese`, so that case matches what a typed password becomes. With -1 as the length, the
  // call converts the terminator too and counts it in `n`.
  const std::wstring japanese_typed = L"\u30D1\u30B9\u30EF\u30FC\u30C9";
  char converted[32] = {};
  const int n = ::WideCharToMultiByte(932, 0, japanese_typed.c_str(), -1, converted,
                                      sizeof converted, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(converted), japanese);
#endif
  struct Case {
    const char* what;
    std::string password;
  };
  const Case cases[] = {
      {"short", "pw"},
      {"40 characters, three slices", "0123456789abcdefghijABCDEFGHIJ!#$%&()*+z"},
      {"255 bytes, sixteen slices", every_byte},
      {"Japanese, code page 932", japanese},
      {"German, code page 1252", german},
  };
  // Pre-incremented in the loop, so the cases use seeds 2 to 6, each different from the default.
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingEvents events;
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", c.password,
                      nullptr, kContainerPrefixResource, ++seed),
              ArchiveResult::kSuccess);
    // The data ends on a slice other than 0, so a key not loaded afresh
    // would show.
    const std::size_t slices = (c.password.size() + 15) / 16;
    // Counts every chunk, the password record's included. Chunk j uses slice j mod s, so the check
    // block would take slice chunks mod s if the key were not reloaded; 3 slices and 10 chunks
    // would leave slice 1.
    const std::size_t chunks =
        WalkChunks(ReadBytes(dir / "T.vqt"), 3, Directory(dir / "T.vqt")).lengths.size();
    // With one slice every index maps to slice 0 and nothing could show, so the assertion is made
    // only for longer passwords. "short" and the two code-page cases fit in 16 bytes.
    if (slices > 1) {
      ASSERT_NE(chunks % slices, 0u);
    }
    ExpectCheckBlock(dir / "T.vqt", c.password);
    // And the container opens with that password.
    ScratchFolder out;
    // The same password must open the container, so the check block and the data agree.
    EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "T.vqt", out.path(), c.password),
              ArchiveResult::kSuccess);
  }
  // The committed fixtures, written before this code was.
  const fs::path fixtures = testing::FixturesFolder();
  // "golden" has one slice; the Docs fixture's password is 30 bytes, two slices.
  ExpectCheckBlock(fixtures / "note.txt.vqt", "golden");
  ExpectCheckBlock(fixtures / "Docs.vqt", "a password longer than sixteen");
}

TEST(Overwrite, KeepAllSkipsLaterFilesEvenWithoutTargetsAndCancelStops) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T");
  for (const char* name : {"a", "b", "c"}) WriteText(dir / "in" / "T" / name, name);
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);
  const auto records = Directory(dir / "T.vqt");
  // records[0] is the FolderBegin for T, so records[1] is the first file in list order, whichever
  // of a, b and c was listed first.
  const fs::path first = fs::path(records[1].name);

  fs::create_directories(dir / "out" / "T");
  WriteText(dir / "out" / "T" / first, "old");
  RecordingEvents keep_all;
  keep_all.overwrite_answers = {ConfirmResult::kKeepAll};
  DecryptInfo info;
  ASSERT_EQ(Decrypt(NativeFileSystem(), keep_all, dir / "T.vqt", dir / "out", "pw", 1, &info),
            ArchiveResult::kSuccess);
  EXPECT_TRUE(info.skipped);
  // KeepAll is asked once, for the one existing target. The other two files, which have no target,
  // are then skipped without a question, leaving only T and the kept file.
  EXPECT_EQ(keep_all.asked.size(), 1u);
  EXPECT_EQ(TreeContents(dir / "out").size(), 2u) << "only the folder and the kept file";

  RecordingEvents cancel;  // no scripted answer: Cancel
  EXPECT_EQ(Decrypt(NativeFileSystem(), cancel, dir / "T.vqt", dir / "out", "pw", 1),
            ArchiveResult::kAborted);
  EXPECT_EQ(cancel.codes.back(), 4) << "a stop resets the counter";
  // The cancelled run leaves the existing file as it was.
  EXPECT_EQ(ReadBytes(dir / "out" / "T" / first), Bytes({'o', 'l', 'd'}));

  RecordingEvents replace_all;
  replace_all.overwrite_answers = {ConfirmResult::kReplaceAll};
  ASSERT_EQ(Decrypt(NativeFileSystem(), replace_all, dir / "T.vqt", dir / "out", "pw", 1),
            ArchiveResult::kSuccess);
  // ReplaceAll overwrites the old file and writes the rest, so the output equals the input tree.
  EXPECT_EQ(TreeContents(dir / "out"), TreeContents(dir / "in"));
}

TEST(Overwrite, ExistingOutputContainerIsKeptUnlessTheUserSaysYes) {
  ScratchFolder dir;
  WriteText(dir / "plan.txt", "plan");
  WriteText(dir / "plan.txt.vqt", "older");
  RecordingEvents events;  // answers No to message 55
  CSelfExtractor writer(NativeFileSystem(), events);
  // Gives the name and the 4-byte length of "plan"; offset and packed size start at zero and are
  // filled in once the stream is written.
  writer.AddRecord({RecordKind::kFile, u"plan.txt", 4, 0, 0});
  writer.SetSourceFolder(dir.u16());
  writer.SetPassword("pw");
  testing::TestPrefixes prefixes;
  JobOptions options;
  // Set, so an existing output file raises the replace question before anything is written.
  options.confirm_overwrite = 1;
  EXPECT_EQ(
      writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "plan.txt.vqt"), options),
      ArchiveResult::kOverwriteCancelled);
  ASSERT_EQ(events.messages.size(), 1u);
  EXPECT_EQ(events.messages[0].id, message_id::kReplaceExistingFile);
  // The message names the output by its file name alone, not by its path.
  EXPECT_EQ(events.messages[0].args, std::vector<std::u16string>{u"plan.txt.vqt"});
  EXPECT_EQ(ReadBytes(dir / "plan.txt.vqt"), Bytes({'o', 'l', 'd', 'e', 'r'}));
  // A Yes reply lets the same writer replace the old file with a real container.
  events.message_reply = kReplyYes;
  EXPECT_EQ(
      writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "plan.txt.vqt"), options),
      ArchiveResult::kSuccess);
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "plan.txt.vqt")), 1);
}

// ---------------------------------------------------------------------------
// Self-decrypting layout

TEST(SelfDecrypting, PayloadFollowsTheStubWithOffsetsMovedByItsLength) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "D");
  WriteBytes(dir / "in" / "D" / "x.bin", PatternBytes(20000, 5));
  WriteText(dir / "in" / "D" / "y.txt", "why");
  // The stub is kStubLength pattern bytes, handed to the writer through TestPrefixes together with
  // kStubResource.
  Bytes stub = PatternBytes(kStubLength, 11, false);
  testing::TestPrefixes prefixes(stub);
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "D", dir / "D.exe", "pw", &prefixes,
                    kStubResource),
            ArchiveResult::kSuccess);
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "D", dir / "D.vqt", "pw"),
            ArchiveResult::kSuccess);
  const Bytes exe = ReadBytes(dir / "D.exe");
  const Bytes vqt = ReadBytes(dir / "D.vqt");
  // The .exe has the stub in place of the 3-byte KZQ prefix and is otherwise the same length: with
  // a stub of S bytes it is S - 3 bytes longer.
  ASSERT_EQ(exe.size(), vqt.size() - 3 + kStubLength);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), exe.begin()));
  const auto exe_records = Directory(dir / "D.exe");
  const auto vqt_records = Directory(dir / "D.vqt");
  for (std::size_t i = 0; i < exe_records.size(); ++i) {
    if (exe_records[i].kind == RecordKind::kFile) {
      // File offsets are absolute, so each one moves by the same S - 3.
      EXPECT_EQ(exe_records[i].offset, vqt_records[i].offset + kStubLength - 3);
    }
  }
  // Data areas are identical.
  EXPECT_TRUE(std::equal(vqt.begin() + 3,
                         vqt.begin() + 3 + static_cast<std::ptrdiff_t>(vqt_records[1].offset + 100),
                         exe.begin() + static_cast<std::ptrdiff_t>(kStubLength)));

  fs::create_directory(dir / "out");
  // The self-decrypting file extracts with the same password to the same tree.
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "D.exe", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_EQ(TreeContents(dir / "out"), TreeContents(dir / "in"));

  // A container renamed to .exe is read from the stub length: wrong password.
  fs::copy_file(dir / "D.vqt", dir / "renamed.EXE");
  // A .vqt under an .EXE name is read from kStubLength rather than 3, so the password record is
  // looked for in the wrong place. The trailer is still found, so the result is kWrongPassword and
  // not kNotContainer.
  RecordingEvents renamed;
  EXPECT_EQ(Decrypt(NativeFileSystem(), renamed, dir / "renamed.EXE", dir / "out", "pw"),
            ArchiveResult::kWrongPassword);
}

// Only the last extension counts and its case is ignored: .vqt gives 3 and .exe gives kStubLength;
// anything else, including "a.vqt.txt" and a bare "vqt" with no dot, gives 0.
TEST(PayloadOffset, FollowsTheExtensionCaseInsensitively) {
  EXPECT_EQ(PayloadOffsetFor(u"a.vqt"), 3u);
  EXPECT_EQ(PayloadOffsetFor(u"C:\\x\\A.VQT"), 3u);
  EXPECT_EQ(PayloadOffsetFor(u"a.Exe"), kStubLength);
  EXPECT_EQ(PayloadOffsetFor(u"a.vqt.txt"), 0u);
  EXPECT_EQ(PayloadOffsetFor(u"vqt"), 0u);
}

TEST(IsContainerCheck, NeedsMagicAndVersionAtTheirDistancesFromTheEnd) {
  ScratchFolder dir;
  RecordingEvents events;
  WriteText(dir / "a.txt", "a");
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "a.txt", dir / "a.vqt", "pw"),
            ArchiveResult::kSuccess);
  // IsContainer answers 1 or 0; a plain text file and a missing path both give 0.
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "a.vqt")), 1);
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "a.txt")), 0);
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "missing")), 0);
  Bytes bad_version = ReadBytes(dir / "a.vqt");
  // Writing '2' 540 bytes before the end alters a byte the check reads at a fixed distance from
  // the end, and the file is then refused.
  bad_version[bad_version.size() - 540] = '2';
  WriteBytes(dir / "v.vqt", bad_version);
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "v.vqt")), 0);
  Bytes with_garbage = ReadBytes(dir / "a.vqt");
  // One extra byte moves every trailer field one place away from where IsContainer looks.
  with_garbage.push_back(0);
  WriteBytes(dir / "g.vqt", with_garbage);
  EXPECT_EQ(IsContainer(NativeFileSystem(), U16(dir / "g.vqt")), 0)
      << "trailing garbage hides the trailer";
}

// ---------------------------------------------------------------------------
// Containers written by a writer that cuts a chunk wherever the compressor
// stops (2-byte header chunk, odd tails) must still be read.

void PutChunk(Bytes* out, ChunkCipher& cipher, const std::uint8_t* data, std::size_t n) {
  // An empty compressor output writes no chunk. EncryptChunk refuses a length of 0 without
  // advancing the slice, and a chunk length of 0 fails on reading, so writing nothing keeps writer
  // and reader on the same slice count.
  if (n == 0) return;
  // EncryptChunk works in place and `data` is const, so a copy is encrypted.
  Bytes chunk(data, data + n);
  // Each call takes the next key slice, so chunks must go out in the order they appear in the
  // file.
  cipher.EncryptChunk(chunk.data(), static_cast<long>(n));
  // The length is written low byte first. It never passes 4096 here, because the buffer is 4096
  // bytes, so two bytes hold it.
  out->push_back(static_cast<std::uint8_t>(n));
  out->push_back(static_cast<std::uint8_t>(n >> 8));
  out->insert(out->end(), chunk.begin(), chunk.end());
}

// Compresses `input` one deflate call per 4096-byte piece, a chunk per call.
std::size_t PutStream(Bytes* out, ChunkCipher& cipher, const Bytes& input) {
  // A zero-initialised z_stream leaves the allocator fields null, so zlib uses its default
  // allocator.
  z_stream z{};
  // Level 6. The first Z_NO_FLUSH call may emit only the 2-byte zlib header, which then becomes a
  // 2-byte chunk that the cipher only shifts.
  deflateInit(&z, 6);
  std::uint8_t buffer[4096];
  std::size_t packed = 0;
  std::size_t at = 0;
  // The do-while feeds deflate at least once, even for empty input.
  do {
    const std::size_t take = std::min<std::size_t>(4096, input.size() - at);
    z.next_in = const_cast<Bytef*>(input.data() + at);
    z.avail_in = static_cast<uInt>(take);
    at += take;
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    deflate(&z, Z_NO_FLUSH);
    // Whatever this call produced becomes one chunk, however short, since 4096 - avail_out is the
    // number of bytes written to `buffer`.
    PutChunk(out, cipher, buffer, sizeof buffer - z.avail_out);
    // Sums payload bytes only, which matches packed_size as WalkChunks counts it.
    packed += sizeof buffer - z.avail_out;
  } while (at < input.size());
  int rc = Z_OK;
  // Z_FINISH is repeated until Z_STREAM_END, flushing what deflate still holds and the stream's
  // end; each call's output is one more chunk.
  while (rc != Z_STREAM_END) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, Z_FINISH);
    PutChunk(out, cipher, buffer, sizeof buffer - z.avail_out);
    packed += sizeof buffer - z.avail_out;
  }
  // Frees zlib's internal state; the chunks are already in `out`.
  deflateEnd(&z);
  return packed;
}

// The prefix and the password record of a container under `password`, with
// `cipher` keyed for the data that follows.
Bytes ContainerHead(ChunkCipher* cipher, const std::string& password) {
  // Keying starts the slice count at 0, so the password record takes the first chunks and the file
  // streams continue from where it stops.
  cipher->SetKey(reinterpret_cast<const std::uint8_t*>(password.data()),
                 static_cast<long>(password.size()));
  Bytes file{'K', 'Z', 'Q'};
  // The password record is 256 bytes, the password followed by zeros: "pw" gives 2 bytes and 254
  // zeros. It is compressed and chunked like any stream.
  Bytes pw_record(256, 0);
  std::copy(password.begin(), password.end(), pw_record.begin());
  // The packed size is dropped: the password record has no directory entry to hold it.
  PutStream(&file, *cipher, pw_record);
  return file;
}

// Ends `file` with the trailer for `count` records and writes it to `path`.
void WriteContainer(Bytes file, std::uint32_t count, const fs::path& path) {
  // `file` is a copy, so the caller's bytes stay without a trailer.
  const Bytes trailer = Trailer(count);
  file.insert(file.end(), trailer.begin(), trailer.end());
  WriteBytes(path, file);
}

TEST(ForeignWriter, ChunksCutAtCompressorCallsAreRead) {
  ScratchFolder dir;
  // 20 bytes: slice 0 covers bytes 0 to 15 and slice 1 covers bytes 16 to 19, zero-padded.
  const std::string password = "a 20-char password!!";  // two slices
  ChunkCipher cipher;
  Bytes file = ContainerHead(&cipher, password);
  const Bytes one = PatternBytes(30000, 1);
  const Bytes two = PatternBytes(777, 2, false);
  // Offsets are read from file.size() before each stream, so they are absolute and include the
  // 3-byte prefix.
  const auto off1 = static_cast<std::uint32_t>(file.size());
  const auto packed1 = static_cast<std::uint32_t>(PutStream(&file, cipher, one));
  const auto off2 = static_cast<std::uint32_t>(file.size());
  const auto packed2 = static_cast<std::uint32_t>(PutStream(&file, cipher, two));
  // List: File one, FolderBegin F, File two, FolderEnd; written last to first.
  PutDirectoryRecord(&file, 3, u"");
  PutDirectoryRecord(&file, 1, u"two", off2, static_cast<std::uint32_t>(two.size()), packed2);
  PutDirectoryRecord(&file, 2, u"F");
  PutDirectoryRecord(&file, 1, u"one", off1, static_cast<std::uint32_t>(one.size()), packed1);
  // Four records: File one, FolderBegin F, File two and FolderEnd.
  WriteContainer(file, 4, dir / "foreign.vqt");

  RecordingEvents events;
  fs::create_directory(dir / "out");
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "foreign.vqt", dir / "out", password),
            ArchiveResult::kSuccess);
  EXPECT_EQ(ReadBytes(dir / "out" / "one"), one);
  // "two" lies inside F, so extraction must create out/F for it.
  EXPECT_EQ(ReadBytes(dir / "out" / "F" / "two"), two);
}

// A stream whose deflate data is sound but whose trailer does not hold the
// Adler-32 of what it inflates to: that record fails as damaged, whether
// its output is one piece or runs over many, and no file of it appears.
TEST(ForeignWriter, AWrongAdlerInTheTrailerFailsThatRecord) {
  const std::string password = "pw";
  for (const std::size_t size : {777u, 700000u}) {
    ScratchFolder dir;
    ChunkCipher cipher;
    Bytes file = ContainerHead(&cipher, password);
    const Bytes good = PatternBytes(3000, 1);
    const auto off1 = static_cast<std::uint32_t>(file.size());
    const auto packed1 = static_cast<std::uint32_t>(PutStream(&file, cipher, good));
    // Sizes 777 and 700000 give a packed stream of one piece and of many.
    const Bytes bad = PatternBytes(size, 2);
    // compress2 writes a whole zlib stream whose last four bytes are the checksum. The deflate
    // data before it is left intact, so inflation runs to the end and only the checksum test
    // fails.
    Bytes packed(compressBound(static_cast<uLong>(bad.size())));
    uLongf packed_size = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(packed.data(), &packed_size, bad.data(), static_cast<uLong>(bad.size()), 6),
              Z_OK);
    packed.resize(packed_size);
    packed.back() ^= 0x01;  // the low byte of the Adler-32
    const auto off2 = static_cast<std::uint32_t>(file.size());
    // Cut into 4096-byte pieces under the running slice sequence after "good"; the last piece may
    // be short and not a multiple of 16.
    for (std::size_t at = 0; at < packed.size(); at += 4096) {
      PutChunk(&file, cipher, packed.data() + at, std::min<std::size_t>(4096, packed.size() - at));
    }
    // In file order "bad" comes first, so in list order "good" is extracted before "bad" fails.
    PutDirectoryRecord(&file, 1, u"bad", off2, static_cast<std::uint32_t>(bad.size()),
                       static_cast<std::uint32_t>(packed.size()));
    PutDirectoryRecord(&file, 1, u"good", off1, static_cast<std::uint32_t>(good.size()), packed1);
    WriteContainer(file, 2, dir / "bad.vqt");

    RecordingEvents events;
    fs::create_directory(dir / "out");
    DecryptInfo info;
    EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "bad.vqt", dir / "out", password, 0, &info),
              ArchiveResult::kRecordFailed)
        << size;
    EXPECT_EQ(info.failure, RecordFailure::kDamaged) << size;
    EXPECT_EQ(ReadBytes(dir / "out" / "good"), good);
    // One entry: "good" alone, with no partial file of "bad".
    EXPECT_EQ(TreeContents(dir / "out").size(), 1u) << "only the sound file is there";
  }
}

// ---------------------------------------------------------------------------
// Hostile directories are refused before anything is written.

struct HostileCase {
  const char* what;
  std::function<void(Bytes*)> directory;  // records, last list entry first
  // The count written into the trailer; it may disagree with the records actually present.
  std::uint32_t count;
  // The result expected both from ReadDirectory and from a full Decrypt.
  ArchiveResult expected;
};

class HostileDirectory : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDirectory, IsRefusedBeforeAnythingIsWritten) {
  ScratchFolder dir;
  // Four zero bytes follow the prefix before the directory; the File records below give offset 3.
  Bytes file{'K', 'Z', 'Q', 0, 0, 0, 0};
  GetParam().directory(&file);
  const Bytes trailer = Trailer(GetParam().count);
  file.insert(file.end(), trailer.begin(), trailer.end());
  WriteBytes(dir / "evil.vqt", file);
  fs::create_directory(dir / "out");
  RecordingEvents events;
  CSelfExtractor reader(NativeFileSystem(), events);
  EXPECT_EQ(reader.ReadDirectory(U16(dir / "evil.vqt")), GetParam().expected);
  // A refusal leaves the record list empty, not partly filled.
  EXPECT_TRUE(reader.records().empty());
  // Decrypt must refuse with the same result before creating anything.
  EXPECT_EQ(Decrypt(NativeFileSystem(), events, dir / "evil.vqt", dir / "out", "pw"),
            GetParam().expected);
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  // Only evil.vqt and out remain in the scratch folder.
  EXPECT_EQ(TreeContents(dir.path()).size(), 2u);
}

std::function<void(Bytes*)> OneFile(std::u16string name) {
  // One File record with offset 3, size 1 and packed size 16; only the name changes between cases.
  // The name is captured by value, so the lambda outlives the argument.
  return [name](Bytes* b) { PutDirectoryRecord(b, 1, name, 3, 1, 16); };
}

// Files of the given names in list order (written last first).
std::function<void(Bytes*)> Files(std::vector<std::u16string> names) {
  // The directory is written last record first, so the names are emitted in reverse and read back
  // in the order given.
  return [names](Bytes* b) {
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      PutDirectoryRecord(b, 1, *it, 3, 1, 16);
  };
}

// `depth` folders, each inside the one before.
std::function<void(Bytes*)> Nested(std::size_t depth) {
  // Every FolderEnd goes first in file order and every FolderBegin after, so in list order `depth`
  // folders open before any closes; the count is 2 * depth.
  return [depth](Bytes* b) {
    for (std::size_t i = 0; i < depth; ++i) PutDirectoryRecord(b, 3, u"");
    for (std::size_t i = 0; i < depth; ++i) PutDirectoryRecord(b, 2, u"d");
  };
}

// The cases cover refused names (empty, dot, separators, a drive or stream colon, control and
// bidirectional characters, reserved devices, a trailing dot, a 1025-unit name, reserved
// punctuation), broken nesting, an unknown kind, counts and lengths past the file, names that
// collide without regard to case (also beyond ASCII), depth past kMaxFolderDepth, and lists with
// nothing in them, which give kNoRecords.
INSTANTIATE_TEST_SUITE_P(Cases, HostileDirectory,
                         ::testing::
                             ValuesIn(std::vector<HostileCase>{HostileCase{"empty name",
                                                                           OneFile(u""), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"dot", OneFile(u"."), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"dotdot", OneFile(u".."),
                                                                           1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"backslash",
                                                                           OneFile(u"..\\x"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"slash",
                                                                           OneFile(u"../x"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"absolute",
                                                                           OneFile(u"/etc"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "drive", OneFile(u"C:x"), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "stream", OneFile(u"a:b"), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"nul char",
                                                                           OneFile(std::u16string(u"a\0b", 3)), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "control", OneFile(u"a\x1f"), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "device", OneFile(u"NUL"), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"device ext",
                                                                           OneFile(u"com1.txt"), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "trailing dot", OneFile(u"a."), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "long name", OneFile(std::u16string(1025, u'a')), 1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"folder name",
                                                                           [](Bytes* b) {
                                                                             // A folder named "..", closed right away: two
                                                                             // records.
                                                                             PutDirectoryRecord(
                                                                                 b, 3, u"");
                                                                             PutDirectoryRecord(
                                                                                 b, 2, u"..");
                                                                           },
                                                                           2,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"unopened end",
                                                                           [](Bytes* b) {
                                                                             // A lone FolderEnd closes a folder that was never
                                                                             // opened.
                                                                             PutDirectoryRecord(
                                                                                 b, 3, u"");
                                                                           },
                                                                           1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"left open",
                                                                           [](Bytes* b) {
                                                                             // A FolderBegin with no FolderEnd leaves a folder
                                                                             // open at the end of the list.
                                                                             PutDirectoryRecord(
                                                                                 b, 2, u"d");
                                                                           },
                                                                           1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "bad kind",
                                                                   [](Bytes*
                                                                          b) { b->push_back(4); },
                                                                   1, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"count past start",
                                                                           [](Bytes* b) {
                                                                             // Claims far more records than the bytes before the
                                                                             // trailer could hold, so reading backwards would run
                                                                             // past the start of the file.
                                                                             PutDirectoryRecord(
                                                                                 b, 2, u"d");
                                                                           },
                                                                           0x7FFFFFFF,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"huge name length",
                                                                           [](Bytes* b) {
                                                                             // A kind byte 2 preceded by four bytes read as a
                                                                             // name length far larger than the whole file.
                                                                             b->insert(
                                                                                 b->end(),
                                                                                 {0xFF, 0xFF, 0xFF,
                                                                                  0x7F, 2});
                                                                           },
                                                                           1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "right to left override",
                                                                   OneFile(u"invoice\u202Etxt.exe"),
                                                                   1,
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{"right to left mark",
                                                                           OneFile(u"a\u200Fb"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"isolate",
                                                                           OneFile(u"a\u2067b"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"arabic letter mark",
                                                                           OneFile(u"a\u061Cb"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"less than",
                                                                           OneFile(u"a<b"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{"greater than",
                                                                           OneFile(u"a>b"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "star",
                                                                   OneFile(u"*.txt"), 1,
                                                                   ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"question mark",
                                                                           OneFile(u"a?"), 1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "quote", OneFile(u"\"a\""), 1,
                                                                   ArchiveResult::kInvalidDirectory},
                                                               HostileCase{"pipe", OneFile(u"a|b"),
                                                                           1,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "same name twice",
                                                                   Files({u"a.txt", u"a.txt"}), 2,
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{
                                                                   "names differing in case",
                                                                   Files({u"Plan.TXT",
                                                                          u"plan.txt"}),
                                                                   2, ArchiveResult::kInvalidDirectory},
                                                               HostileCase{
                                                                   "accented names differing in "
                                                                   "case",
                                                                   Files({u"\u00C9t\u00E9",
                                                                          u"\u00E9T\u00C9"}),
                                                                   2,
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{"greek names differing "
                                                                           "in case",
                                                                           Files({u"\u03A3\u03BF"
                                                                                  u"\u03C6",
                                                                                  u"\u03C3\u039F"
                                                                                  u"\u03A6"}),
                                                                           2,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "folder and file of one name",
                                                                   [](Bytes* b) {
                                                                     // In list order, folder "docs" opens and closes and
                                                                     // then file "DOCS" follows at the same level; the
                                                                     // two names collide without regard to case.
                                                                     PutDirectoryRecord(
                                                                         b, 1, u"DOCS", 3, 1, 16);
                                                                     PutDirectoryRecord(b, 3, u"");
                                                                     PutDirectoryRecord(b, 2,
                                                                                        u"docs");
                                                                   },
                                                                   3,
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{
                                                                   "twins inside a folder",
                                                                   [](Bytes* b) {
                                                                     // Inside folder d the list holds "X" then "x", the
                                                                     // reverse of file order; they differ only in case.
                                                                     PutDirectoryRecord(b, 3, u"");
                                                                     PutDirectoryRecord(b, 1, u"x",
                                                                                        3, 1, 16);
                                                                     PutDirectoryRecord(b, 1, u"X",
                                                                                        3, 1, 16);
                                                                     PutDirectoryRecord(b, 2, u"d");
                                                                   },
                                                                   4,
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{
                                                                   "nested one level too deep",
                                                                   Nested(kMaxFolderDepth + 1),
                                                                   static_cast<std::uint32_t>(
                                                                       2 * (kMaxFolderDepth + 1)),
                                                                   ArchiveResult::
                                                                       kInvalidDirectory},
                                                               HostileCase{"nested thousands deep",
                                                                           Nested(8000), 16000,
                                                                           ArchiveResult::
                                                                               kInvalidDirectory},
                                                               HostileCase{
                                                                   "zero count", [](Bytes*) {}, 0,
                                                                   ArchiveResult::kNoRecords},
                                                               HostileCase{
                                                                   "placeholders only",
                                                                   [](Bytes* b) {
                                                                     // A lone zero byte is a placeholder, so no real
                                                                     // record is listed and the result is kNoRecords
                                                                     // rather than kInvalidDirectory.
                                                                     b->push_back(0);
                                                                   },
                                                                   1, ArchiveResult::kNoRecords}}),
                         [](const auto& param_info) {
                           // Test parameter names may hold only letters, digits and underscores.
                           // The descriptions contain no punctuation, so turning spaces into
                           // underscores is enough.
                           std::string name = param_info.param.what;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST(RecordNames, AcceptOrdinaryNames) {
  // Device names are refused only as exact names, with or without an extension ("NUL", "com1.txt"
  // above), so "CONSOLE", "COM10", "LPT" and "nul-not" pass. A leading dot is allowed, unlike a
  // trailing one, and spaces and non-ASCII letters are ordinary.
  for (std::u16string_view name : {u"a", u"plan.txt", u".hidden", u"CONSOLE", u"COM10", u"LPT",
                                   u"\u65E5\u672C.txt", u"a b", u"x.tar.gz", u"nul-not"}) {
    // Converted so a rejected name prints readably in the failure message.
    EXPECT_TRUE(IsSafeRecordName(name)) << Utf16ToUtf8(name);
  }
}

// ---------------------------------------------------------------------------
// Damaged data and failing files: never a short file under its name, never
// success.

class DamagedData : public ::testing::Test {
 protected:
  // "first" has 5000 compressible bytes and "second" 50000 bytes of noise, so one stream spans
  // many chunks. T is created under out so ExtractChanged can put a file there beforehand.
  void SetUp() override {
    fs::create_directories(dir / "in" / "T");
    WriteBytes(dir / "in" / "T" / "first", PatternBytes(5000, 1));
    WriteBytes(dir / "in" / "T" / "second", PatternBytes(50000, 2, false));
    RecordingEvents events;
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
              ArchiveResult::kSuccess);
    original = ReadBytes(dir / "T.vqt");
    records = Directory(dir / "T.vqt");
    fs::create_directories(dir / "out" / "T");
  }

  // Extracts a changed copy; the second file was there before and must
  // survive unchanged.
  ArchiveResult ExtractChanged(const Bytes& changed, DecryptInfo* info) {
    // The damaged copy goes beside the original, which SetUp's records still describe.
    WriteBytes(dir / "bad.vqt", changed);
    // records[2] is the second file in list order, whichever name the file system listed second;
    // it is the record each test damages.
    fs::path second = dir / "out" / "T" / fs::path(records[2].name);
    // This existing target holds "keep me". The damaged record fails and must not replace it.
    WriteText(second, "keep me");
    RecordingEvents events;
    const ArchiveResult r =
        Decrypt(NativeFileSystem(), events, dir / "bad.vqt", dir / "out", "pw", 0, info);
    EXPECT_EQ(ReadBytes(second), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // Temporary files begin with "~tv"; rfind with position 0 matches only at the start of the
    // name.
    for (const auto& entry : fs::directory_iterator(dir / "out" / "T")) {
      EXPECT_EQ(entry.path().filename().string().rfind("~tv", 0), std::string::npos)
          << "temporary file left";
    }
    return r;
  }

  ScratchFolder dir;
  Bytes original;
  std::vector<ContainerRecord> records;  // FolderBegin, File, File, FolderEnd
};

TEST_F(DamagedData, BitFlipInsideAFileStreamFailsThatRecord) {
  Bytes changed = original;
  // Skips the first chunk's 2-byte length and flips one bit of the 101st encrypted byte. Under CBC
  // decryption that garbles the 16-byte block holding it and flips the same bit in the following
  // block, so the stream no longer inflates correctly.
  changed[records[2].offset + 2 + 100] ^= 0x40;
  DecryptInfo info;
  EXPECT_EQ(ExtractChanged(changed, &info), ArchiveResult::kRecordFailed);
  EXPECT_EQ(info.failure, RecordFailure::kDamaged);
  // The record before the damaged one was extracted and stays.
  EXPECT_EQ(ReadBytes(dir / "out" / "T" / fs::path(records[1].name)),
            ReadBytes(dir / "in" / "T" / fs::path(records[1].name)));
}

TEST_F(DamagedData, PackedSizeThatDisagreesWithTheChunksFails) {
  // Directory in file order: FolderEnd, File records[2], File records[1],
  // FolderBegin "T", then the count. A File record starts with offset, size
  // and packed size.
  const std::size_t count_at = original.size() - kTrailerLength;
  // "first" and "second" have 5 and 6 units, so the four records take 1 + 29 + 27 + 7 = 64 bytes
  // whichever order they have, and the directory starts 64 bytes before the count.
  const std::size_t directory =
      count_at - (1 + (17 + 2 * records[2].name.size()) + (17 + 2 * records[1].name.size()) + 7);
  // records[2] starts right after the one-byte FolderEnd, and its packed size comes 8 bytes in,
  // after offset and size.
  const std::size_t packed_at = directory + 1 + 8;
  ASSERT_EQ(U32At(original, packed_at), records[2].packed_size);
  // One block short, one block over, and 1: none of them matches the sum of the stream's chunk
  // lengths.
  for (std::uint32_t packed : {records[2].packed_size - 16, records[2].packed_size + 16, 1u}) {
    Bytes changed = original;
    PutU32(&changed, packed_at, packed);
    DecryptInfo info;
    EXPECT_EQ(ExtractChanged(changed, &info), ArchiveResult::kRecordFailed) << packed;
    EXPECT_EQ(info.failure, RecordFailure::kDamaged);
  }
}

// Every writer stores a file's true length: a stream that inflates to more
// or less than its record says is damaged, when verifying too, and one that
// runs past its length is not inflated much further.
TEST_F(DamagedData, SizeThatDisagreesWithTheStreamFails) {
  const std::size_t count_at = original.size() - kTrailerLength;
  const std::size_t directory =
      count_at - (1 + (17 + 2 * records[2].name.size()) + (17 + 2 * records[1].name.size()) + 7);
  // The size field comes 4 bytes into the record, after the offset.
  const std::size_t size_at = directory + 1 + 4;
  ASSERT_EQ(U32At(original, size_at), records[2].size);
  // 0, one byte short, one byte over, and far over the true length.
  for (std::uint32_t size : {0u, records[2].size - 1, records[2].size + 1, 1000000u}) {
    SCOPED_TRACE(size);
    Bytes changed = original;
    PutU32(&changed, size_at, size);
    DecryptInfo info;
    EXPECT_EQ(ExtractChanged(changed, &info), ArchiveResult::kRecordFailed);
    EXPECT_EQ(info.failure, RecordFailure::kDamaged);
    RecordingEvents events;
    // A verify-only run over the same damaged copy must report the same failure.
    CSelfExtractor verifier(NativeFileSystem(), events);
    verifier.SetContainerPath(U16(dir / "bad.vqt"));
    verifier.SetPassword("pw");
    EXPECT_EQ(verifier.ExtractAll(U16(dir / "out"), JobOptions{}, /*verify_only=*/true),
              ArchiveResult::kRecordFailed);
    EXPECT_EQ(verifier.last_failure(), RecordFailure::kDamaged);
  }

  // 8 MB of zeros said to be empty: nothing past the first byte is written.
  WriteBytes(dir / "zeros", Bytes(8 << 20, 0));
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "zeros", dir / "zeros.vqt", "pw"),
            ArchiveResult::kSuccess);
  Bytes zeros = ReadBytes(dir / "zeros.vqt");
  // zeros.vqt holds one File record, "zeros", of 17 + 10 = 27 bytes just before the trailer; its
  // size field is 4 bytes in.
  const std::size_t zeros_size_at = zeros.size() - kTrailerLength - (17 + 2 * 5) + 4;
  ASSERT_EQ(U32At(zeros, zeros_size_at), 8u << 20);
  PutU32(&zeros, zeros_size_at, 0);
  WriteBytes(dir / "zeros.vqt", zeros);
  for (unsigned threads : {1u, 2u}) {
    FaultyFileSystem counting;
    DecryptInfo info;
    // One and two worker threads: each path must stop inflating soon after the stated length of 0.
    // FaultyFileSystem's `written` counts bytes, as the write budget below shows.
    EXPECT_EQ(Decrypt(counting, writer, dir / "zeros.vqt", dir / "out", "pw", 0, &info, threads),
              ArchiveResult::kRecordFailed);
    EXPECT_EQ(info.failure, RecordFailure::kDamaged);
    EXPECT_LE(counting.written, 1);
    EXPECT_FALSE(fs::exists(dir / "out" / "zeros"));
  }
}

TEST_F(DamagedData, ChunkLengthOutOfRangeFails) {
  // 0 and 4097 lie just outside the accepted range, whose upper end is 4096, and 0xFFFF is the
  // largest length two bytes can state.
  for (std::uint16_t bad : {std::uint16_t{0}, std::uint16_t{4097}, std::uint16_t{0xFFFF}}) {
    Bytes changed = original;
    // Overwrites the first chunk header of records[2], low byte first.
    changed[records[2].offset] = static_cast<std::uint8_t>(bad);
    changed[records[2].offset + 1] = static_cast<std::uint8_t>(bad >> 8);
    DecryptInfo info;
    EXPECT_EQ(ExtractChanged(changed, &info), ArchiveResult::kRecordFailed) << bad;
    EXPECT_EQ(info.failure, RecordFailure::kDamaged);
  }
}

TEST_F(DamagedData, TruncatedContainerIsNotAContainer) {
  // None, 100 bytes, and all but the last byte. The trailer is found by its distance from the end,
  // so each cut moves or removes it.
  for (std::size_t keep : {std::size_t{0}, std::size_t{100}, original.size() - 1}) {
    Bytes changed(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(keep));
    DecryptInfo info;
    const ArchiveResult r = ExtractChanged(changed, &info);
    EXPECT_TRUE(r == ArchiveResult::kNotContainer) << keep << " " << static_cast<int>(r);
  }
}

TEST_F(DamagedData, ReadErrorInTheContainerIsAFailureNotAWrongPassword) {
  FaultyFileSystem faulty;
  faulty.fail_read_suffix = u"T.vqt";
  faulty.fail_sharing = Sharing::kExclusive;  // not the directory's reads
  faulty.fail_read_at = 0;                    // the window holding the password record
  RecordingEvents events;
  // A read error before the password can be checked is reported as unreadable, not as a wrong
  // password.
  EXPECT_EQ(Decrypt(faulty, events, dir / "T.vqt", dir / "out", "pw"),
            ArchiveResult::kSourceUnreadable);
  EXPECT_TRUE(events.messages.empty()) << "no wrong-password message for a disk error";

  // 55 KB of data and a 64 KiB window: the second window read fails inside
  // the second file.
  WriteBytes(dir / "in" / "T" / "second", PatternBytes(150000, 2, false));
  // Rebuilt with 150000 bytes of noise for "second", so the data runs past the first read window.
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);
  // Now the second window read fails, inside a file stream, and the failure is charged to that
  // record as kReadFailed.
  faulty.fail_read_at = 1;
  DecryptInfo info;
  EXPECT_EQ(Decrypt(faulty, events, dir / "T.vqt", dir / "out", "pw", 0, &info),
            ArchiveResult::kRecordFailed);
  EXPECT_EQ(info.failure, RecordFailure::kReadFailed);
}

TEST(FailingFiles, SourceReadErrorIsAFailureAndLeavesNoOutput) {
  ScratchFolder dir;
  WriteBytes(dir / "big.bin", PatternBytes(40000, 9));
  // An older container under the output name must survive a failed encryption.
  WriteText(dir / "big.bin.vqt", "previous");
  FaultyFileSystem faulty;
  faulty.fail_read_suffix = u"big.bin";
  // Counting reads from 0 as above, the fourth read of big.bin fails.
  faulty.fail_read_at = 3;
  RecordingEvents events;
  CSelfExtractor writer(faulty, events);
  writer.AddRecord({RecordKind::kFile, u"big.bin", 40000, 0, 0});
  writer.SetSourceFolder(dir.u16());
  writer.SetPassword("pw");
  testing::TestPrefixes prefixes;
  EXPECT_EQ(writer.CreateOutput(prefixes, kContainerPrefixResource, U16(dir / "big.bin.vqt"),
                                JobOptions{}),
            ArchiveResult::kSourceUnreadable);
  EXPECT_EQ(ReadBytes(dir / "big.bin.vqt"), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  // Only big.bin and the old big.bin.vqt remain: no temporary file.
  EXPECT_EQ(TreeContents(dir.path()).size(), 2u);
}

TEST(FailingFiles, WriteFailureWhileEncryptingOrExtractingLeavesNoPartialFile) {
  ScratchFolder dir;
  WriteBytes(dir / "f.bin", PatternBytes(100000, 4, false));
  FaultyFileSystem faulty;
  faulty.write_budget = 50000;  // "disk full" halfway
  RecordingEvents events;
  EXPECT_EQ(Encrypt(faulty, events, dir / "f.bin", dir / "f.bin.vqt", "pw"),
            ArchiveResult::kOutputFailed);
  EXPECT_FALSE(fs::exists(dir / "f.bin.vqt"));
  // Only f.bin is left in the folder.
  EXPECT_EQ(TreeContents(dir.path()).size(), 1u);

  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "f.bin", dir / "f.bin.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  // Resets the byte count so the same 50000-byte budget applies to extraction.
  faulty.written = 0;
  DecryptInfo info;
  EXPECT_EQ(Decrypt(faulty, events, dir / "f.bin.vqt", dir / "out", "pw", 0, &info),
            ArchiveResult::kRecordFailed);
  EXPECT_EQ(info.failure, RecordFailure::kWriteFailed);
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  // Now creating the output file fails. The user is told once, by name, and one file error is
  // recorded.
  faulty.fail_create = true;
  RecordingEvents create;
  EXPECT_EQ(Decrypt(faulty, create, dir / "f.bin.vqt", dir / "out", "pw", 0, &info),
            ArchiveResult::kRecordFailed);
  EXPECT_EQ(info.failure, RecordFailure::kCreateFailed);
  ASSERT_FALSE(create.messages.empty());
  EXPECT_EQ(create.messages[0].id, message_id::kCannotCreateNamedFile);
  EXPECT_EQ(create.messages[0].args, std::vector<std::u16string>{u"f.bin"});
  EXPECT_EQ(create.file_errors.size(), 1u);
}

// Where a file cannot go in place, the result and what the user is told
// are the same whether this thread wrote it under a temporary name (the
// forwarding file system makes no files without a name) or a worker wrote
// it into a file without a name (the native one, where it can).
TEST(FailingFiles, AFileThatCannotGoInPlaceFailsTheSameWhoeverWroteIt) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T" / "sub");
  WriteBytes(dir / "in" / "T" / "a.txt", PatternBytes(3000, 1));
  WriteBytes(dir / "in" / "T" / "sub" / "b.txt", PatternBytes(3000, 2));
  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);
  struct Case {
    const char* what;
    // Puts an obstacle into the fresh `out` folder before extraction.
    std::function<void(const fs::path& out)> in_the_way;
    RecordFailure failure;
  };
  const Case cases[] = {
      {"a folder where a file goes",
       [](const fs::path& out) { fs::create_directories(out / "T" / "a.txt" / "x"); },
       RecordFailure::kCreateFailed},
      {"a file where its folder goes",
       [](const fs::path& out) {
         fs::create_directories(out / "T");
         WriteText(out / "T" / "sub", "a file");
       },
       RecordFailure::kCreateFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      ArchiveResult result;
      RecordFailure failure;
      std::vector<int> messages;
      std::size_t file_errors;
      std::vector<std::pair<std::string, Bytes>> tree;
    };
    // The parameter is named fs, but lookup of a name followed by :: ignores variables, so fs::
    // still means std::filesystem here.
    const auto extract = [&](FileSystem& fs) {
      // Rebuilt for each run so both file systems meet the same obstacle.
      fs::remove_all(dir / "out");
      fs::create_directory(dir / "out");
      c.in_the_way(dir / "out");
      RecordingEvents events;
      DecryptInfo info;
      // A braced initialiser is evaluated left to right, so info.failure is read after Decrypt has
      // filled it.
      Outcome outcome{Decrypt(fs, events, dir / "T.vqt", dir / "out", "pw", 0, &info),
                      info.failure,
                      {},
                      events.file_errors.size(),
                      TreeContents(dir / "out")};
      for (const UserMessage& m : events.messages) outcome.messages.push_back(m.id);
      return outcome;
    };
    testing::ForwardingFileSystem named;
    const Outcome before = extract(named);
    const Outcome after = extract(NativeFileSystem());
    EXPECT_EQ(before.result, ArchiveResult::kRecordFailed);
    EXPECT_EQ(before.failure, c.failure);
    // Every observable part must match between the two file systems: result, failure kind, message
    // ids, file errors and the tree left behind.
    EXPECT_EQ(after.result, before.result);
    EXPECT_EQ(after.failure, before.failure);
    EXPECT_EQ(after.messages, before.messages);
    EXPECT_EQ(after.file_errors, before.file_errors);
    EXPECT_EQ(after.tree, before.tree);
  }
}

TEST(Abort, CancelDuringEncryptionLeavesNoOutputAndDuringExtractionKeepsWhatIsDone) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T");
  WriteBytes(dir / "in" / "T" / "a", PatternBytes(1000, 1));
  WriteBytes(dir / "in" / "T" / "b", PatternBytes(60000, 2, false));
  RecordingEvents events;
  // Returning false stops the job, so progress runs until the first report of 50 or more.
  events.on_percent = [](int percent) { return percent < 50; };
  EXPECT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kAborted);
  EXPECT_FALSE(fs::exists(dir / "T.vqt"));
  // Only in, T, a and b remain: no T.vqt and no temporary file.
  EXPECT_EQ(TreeContents(dir.path()).size(), 4u);

  RecordingEvents writer;
  ASSERT_EQ(Encrypt(NativeFileSystem(), writer, dir / "in" / "T", dir / "T.vqt", "pw"),
            ArchiveResult::kSuccess);
  const auto records = Directory(dir / "T.vqt");
  fs::create_directory(dir / "out");
  RecordingEvents reader;
  int seen = 0;
  // Stop in the middle of the big file; the small one stays only when it
  // came first.
  reader.on_percent = [&](int) { return !(reader.begun.back() == u"b" && ++seen == 3); };
  // The callback stops at the third percent report while "b" is current. "b" is dropped, and "a"
  // stays only if it was listed before "b".
  EXPECT_EQ(Decrypt(NativeFileSystem(), reader, dir / "T.vqt", dir / "out", "pw"),
            ArchiveResult::kAborted);
  const bool small_first = records[1].name == u"a";
  auto expected = TreeContents(dir / "in");
  // The expected tree is the input minus "b", and minus "a" if it came after.
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [&](const auto& e) {
                                  return e.first == "T/b" || (!small_first && e.first == "T/a");
                                }),
                 expected.end());
  EXPECT_EQ(TreeContents(dir / "out"), expected);
}

TEST(Progress, ZeroLengthFileSendsNoPercentWhileWritingAndExtractsEmpty) {
  ScratchFolder dir;
  WriteBytes(dir / "empty", {});
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "empty", dir / "empty.vqt", "pw"),
            ArchiveResult::kSuccess);
  // A zero-length source gives codes 0, 1 and 2 and no percent reports between them.
  EXPECT_EQ(events.codes, (std::vector<int>{0, 1, 2}));
  const auto records = Directory(dir / "empty.vqt");
  EXPECT_EQ(WalkChunks(ReadBytes(dir / "empty.vqt"), 3, records).lengths.size(), 2u)
      << "password record and one chunk for the empty stream";
  fs::create_directory(dir / "out");
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "empty.vqt", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_TRUE(fs::exists(dir / "out" / "empty"));
  // The empty stream still gives an existing file of length 0.
  EXPECT_EQ(fs::file_size(dir / "out" / "empty"), 0u);
}

TEST(Folders, EmptyFolderRecordsRecreateAnEmptyFolder) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "E" / "inner");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "E", dir / "E.vqt", "pw"),
            ArchiveResult::kSuccess);
  fs::create_directory(dir / "out");
  ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "E.vqt", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  EXPECT_TRUE(fs::is_directory(dir / "out" / "E" / "inner"));

  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  // The same tree is refused when empty folders are not allowed. The designated initialisers name
  // both ListOptions fields in declaration order, as C++20 requires.
  EXPECT_EQ(BuildRecordList(NativeFileSystem(), U16(dir / "in" / "E"),
                            ListOptions{.allow_empty_folders = false, .refused_file = {}}, &records,
                            &failed, &error),
            ListResult::kEmptyFolder);
}

// ---------------------------------------------------------------------------
// Size limits

TEST(SizeLimit, ExactlyTwoGibibytesIsAcceptedAndOneByteMoreIsNot) {
  ScratchFolder dir;
  // The too-large size runs first, then the largest accepted size; the sparse file is recreated
  // each time.
  for (std::uint64_t size : {kMaxSourceLength + 1, kMaxSourceLength}) {
    { std::ofstream create(dir / "sparse", std::ios::binary | std::ios::trunc); }
    // Growing a file with resize_file fills the new length with zeros without writing them here.
    fs::resize_file(dir / "sparse", size);
    RecordingEvents events;
    const ArchiveResult r =
        Encrypt(NativeFileSystem(), events, dir / "sparse", dir / "sparse.vqt", "pw");
    if (size > kMaxSourceLength) {
      EXPECT_EQ(r, ArchiveResult::kTooLarge);
      EXPECT_FALSE(fs::exists(dir / "sparse.vqt"));
      continue;
    }
    ASSERT_EQ(r, ArchiveResult::kSuccess);
    const auto records = Directory(dir / "sparse.vqt");
    // 0x80000000 is 2^31, the stored length of the largest accepted source, so kMaxSourceLength is
    // 2^31.
    EXPECT_EQ(records[0].size, 0x80000000u);
    CSelfExtractor verify(NativeFileSystem(), events);
    verify.SetContainerPath(U16(dir / "sparse.vqt"));
    verify.SetPassword("pw");
    // A verify-only pass over the whole stream must succeed for the largest file.
    EXPECT_EQ(verify.ExtractAll(U16(dir.path()), JobOptions{}, true), ArchiveResult::kSuccess);
  }
}

TEST(SizeLimit, WriterStopsBeforeAnOffsetOrLengthPassesTheLimit) {
  // The limit is 2^31 - 1 in use; a lower one shows the same checks on a
  // small file: while the data is written and when the directory would pass it.
  ScratchFolder dir;
  WriteBytes(dir / "noise", PatternBytes(20000, 8, false));
  RecordingEvents events;
  testing::TestPrefixes prefixes;
  std::uint64_t complete = 0;
  {
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "noise", dir / "full.vqt", "pw"),
              ArchiveResult::kSuccess);
    complete = fs::file_size(dir / "full.vqt");
  }
  // 10000 stops the writer while the data is being written, complete - 1 lets all the data through
  // and stops at the directory and trailer, and complete is exactly enough.
  for (std::uint64_t limit : {std::uint64_t{10000}, complete - 1, complete}) {
    CSelfExtractor writer(NativeFileSystem(), events);
    writer.AddRecord({RecordKind::kFile, u"noise", 20000, 0, 0});
    writer.SetSourceFolder(dir.u16());
    writer.SetPassword("pw");
    writer.SetOutputLimit(limit);
    const ArchiveResult r = writer.CreateOutput(prefixes, kContainerPrefixResource,
                                                U16(dir / "limited.vqt"), JobOptions{});
    EXPECT_EQ(r, limit == complete ? ArchiveResult::kSuccess : ArchiveResult::kTooLarge) << limit;
    // A refused output leaves no file behind.
    EXPECT_EQ(fs::exists(dir / "limited.vqt"), limit == complete);
  }
}

// ---------------------------------------------------------------------------
// Golden fixtures: the bytes written for fixed input never change.

TEST(Golden, FixturesAreReproducedByteForByteAndExtract) {
  const fs::path fixtures = testing::FixturesFolder();
  ScratchFolder dir;
  fs::create_directories(dir / "Docs" / "Sub");
  WriteText(dir / "Docs" / "a.txt", "alpha\n");
  WriteText(dir / "Docs" / "Sub" / "b.txt", std::string(5000, 'b') + "end\n");
  WriteText(dir / "note.txt", "A short note.\n");
  struct Fixture {
    const char* file;
    fs::path source;
    const char* password;
  };
  // Folder order follows the file system, so the tree fixture has one file
  // per folder level.
  for (const Fixture& f : {Fixture{"note.txt.vqt", dir / "note.txt", "golden"},
                           Fixture{"Docs.vqt", dir / "Docs", "a password longer than sixteen"}}) {
    RecordingEvents events;
    // a.txt is removed only before Docs is encrypted; note.txt comes first in the loop and is
    // unaffected.
    if (f.source.filename() == "Docs") fs::remove(dir / "Docs" / "a.txt");
    // A fixed seed makes the check bytes, and so every byte of the output, reproducible.
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, f.source, dir / f.file, f.password, nullptr,
                      kContainerPrefixResource, 20261213),
              ArchiveResult::kSuccess);
    // When the variable is set, the new output replaces the fixture before the comparison, which
    // then matches by construction.
    if (std::getenv("TARNVAULT_UPDATE_FIXTURES") != nullptr) {
      fs::copy_file(dir / f.file, fixtures / f.file, fs::copy_options::overwrite_existing);
    }
    const Bytes expected = ReadBytes(fixtures / f.file);
    // An empty read ends this case and names the fixture.
    ASSERT_FALSE(expected.empty()) << "missing fixture " << f.file;
    EXPECT_EQ(ReadBytes(dir / f.file), expected) << f.file << " changed: the format's bytes moved";

    ScratchFolder out;
    // The committed fixture itself must extract, not only the fresh copy.
    ASSERT_EQ(Decrypt(NativeFileSystem(), events, fixtures / f.file, out.path(), f.password),
              ArchiveResult::kSuccess);
  }
}

}  // namespace
}  // namespace tarnvault
