// The writer compresses on several threads. What it writes, what it reports
// and how it fails must not depend on how many: 1, 2 and 7 threads give the
// same bytes, the same progress and the same errors; a large file is cut
// into blocks that join into one valid stream that compresses as well as a
// single compressor does; a cancel stops it early and leaves nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "format/block_deflate.h"
#include "format/container.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Decrypt;
using testing::Encrypt;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::U16;
using testing::WriteBytes;

// Each test runs once per count and compares every later run with the first, the single-thread
// one.
constexpr unsigned kThreadCounts[] = {1, 2, 7};
constexpr std::size_t kBlock = kDeflateBlockSize;

// A named recipe for a source tree; `make` builds root/"T", which is a folder for two inputs and a
// single file for "a file of several blocks".
struct Input {
  const char* name;
  std::function<void(const fs::path& root)> make;  // makes root/"T"
};

const Input kInputs[] = {
    {"small files",
     [](const fs::path& root) {
       fs::create_directories(root / "T" / "sub");
       for (std::uint32_t i = 0; i < 40; ++i) {
         const fs::path folder = i % 3 == 0 ? root / "T" / "sub" : root / "T";
         // Every third file (i = 0, 3, ..., 39) goes into sub, and every fifth (i = 0, 5, ...) is
         // made incompressible; sizes grow from 100 bytes at i = 0 to 38983 at i = 39.
         WriteBytes(folder / ("f" + std::to_string(i)), PatternBytes(100 + 997 * i, i, i % 5 != 0));
       }
     }},
    {"a file of several blocks",
     [](const fs::path& root) {
       fs::create_directories(root);
       // Five whole blocks and a sixth of 1234 bytes, so the last cut falls inside the file.
       WriteBytes(root / "T", PatternBytes(5 * kBlock + 1234, 3));
     }},
    {"a mixed folder",
     [](const fs::path& root) {
       fs::create_directories(root / "T" / "deep" / "er");
       WriteBytes(root / "T" / "empty", {});
       WriteBytes(root / "T" / "text", PatternBytes(3 * kBlock + 5, 4));
       WriteBytes(root / "T" / "noise", PatternBytes(2 * kBlock, 5, false));
       // Sizes at the cut between blocks.
       WriteBytes(root / "T" / "deep" / "one block", PatternBytes(kBlock, 6));
       WriteBytes(root / "T" / "deep" / "one more", PatternBytes(kBlock + 1, 7));
       WriteBytes(root / "T" / "deep" / "er" / "one less", PatternBytes(kBlock - 1, 8));
       WriteBytes(root / "T" / "deep" / "er" / "tiny", PatternBytes(1, 9));
     }},
};

TEST(ParallelWriter, SameBytesAndProgressForAnyThreadCountAndTheyRoundTrip) {
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    ScratchFolder dir;
    input.make(dir / "in");
    // The first, single-thread run has nothing to compare with and becomes the reference for 2 and
    // 7 threads.
    Bytes first;
    RecordingEvents first_events;
    for (unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      // Each count writes its own container, so T1.vqt is still there for the round trip below.
      const fs::path container = dir / ("T" + std::to_string(threads) + ".vqt");
      RecordingEvents events;
      ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "in" / "T", container, "a password",
                        nullptr, kContainerPrefixResource, 1, threads),
                ArchiveResult::kSuccess);
      const Bytes bytes = ReadBytes(container);
      if (first.empty()) {
        first = bytes;
        first_events = events;
      } else {
        EXPECT_TRUE(bytes == first) << "the bytes depend on the thread count";
        EXPECT_EQ(events.codes, first_events.codes);
        EXPECT_EQ(events.percents, first_events.percents);
        EXPECT_EQ(events.begun, first_events.begun);
      }
    }
    RecordingEvents events;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // Decrypting T1 alone is enough, since the other containers were checked equal to it byte for
    // byte.
    ASSERT_EQ(Decrypt(NativeFileSystem(), events, dir / "T1.vqt", out, "a password"),
              ArchiveResult::kSuccess);
    EXPECT_EQ(TreeContents(out), TreeContents(dir / "in"));
  }
}

// The blocks of one file joined as the writer joins them: header, blocks,
// then a final empty block and the combined Adler-32.
Bytes JoinBlocks(const Bytes& data) {
  Bytes stream(std::begin(kZlibHeader), std::end(kZlibHeader));
  Deflater deflater(DeflateFraming::kRaw);
  std::uint32_t adler = 1;
  // The `at == 0` term lets empty data through once, so a zero-length file still gets exactly one
  // (empty) block.
  for (std::size_t at = 0; at < data.size() || at == 0; at += kBlock) {
    // The last block takes what is left: for 3 * kBlock + 17 bytes this gives three blocks of
    // kBlock, then one of 17.
    const std::size_t size = std::min(kBlock, data.size() - at);
    // Up to kDeflateWindow bytes before the cut are passed as history, so matches may reach back
    // into the previous block; the first block has none.
    const std::size_t window = std::min(at, kDeflateWindow);
    std::vector<std::uint8_t> out;
    std::uint32_t block_adler = 0;
    EXPECT_TRUE(DeflateBlock(deflater, std::span(data).subspan(at - window, window),
                             std::span(data).subspan(at, size), &out, &block_adler));
    stream.insert(stream.end(), out.begin(), out.end());
    // adler32_combine folds the block's checksum over its `size` bytes into the running one, so
    // the result equals the Adler-32 of the whole data; it starts at 1, the Adler-32 of nothing.
    adler =
        static_cast<std::uint32_t>(adler32_combine(adler, block_adler, static_cast<z_off_t>(size)));
    if (data.empty()) break;
  }
  // 0x03 0x00 is a final, empty fixed-Huffman deflate block, which ends the raw blocks; the zlib
  // trailer then holds the Adler-32 most significant byte first.
  const std::uint8_t tail[] = {0x03,
                               0x00,
                               static_cast<std::uint8_t>(adler >> 24),
                               static_cast<std::uint8_t>(adler >> 16),
                               static_cast<std::uint8_t>(adler >> 8),
                               static_cast<std::uint8_t>(adler)};
  stream.insert(stream.end(), std::begin(tail), std::end(tail));
  return stream;
}

// One stream the way a single compressor makes it, flushed at the end.
Bytes SingleStream(const Bytes& data) {
  Deflater deflater;
  z_stream* z = deflater.get();
  // The extra 64 bytes leave room for the flush marker beyond compressBound.
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
  z->next_in = const_cast<Bytef*>(data.data());
  z->avail_in = static_cast<uInt>(data.size());
  z->next_out = out.data();
  z->avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(deflate(z, Z_NO_FLUSH), Z_STREAM_ERROR);
  // A sync flush ends the data on a byte boundary without a final block or trailer, which is what
  // the joined stream holds before its 6-byte tail.
  EXPECT_NE(deflate(z, Z_SYNC_FLUSH), Z_STREAM_ERROR);
  // Space left over shows that the whole output fit in one call.
  EXPECT_NE(z->avail_out, 0u);
  out.resize(out.size() - z->avail_out);
  return out;
}

Bytes Inflate(const Bytes& stream, std::size_t size) {
  // One byte beyond the expected size, so a stream that inflates to more shows up as a length
  // mismatch in the comparison.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  out.resize(length);
  return out;
}

TEST(BlockDeflate, BlocksJoinIntoOneValidStreamAndOneBlockIsAPlainStream) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                           2 * kBlock, 3 * kBlock + 17}) {
    SCOPED_TRACE(size);
    const Bytes data = PatternBytes(size, static_cast<std::uint32_t>(size));
    const Bytes joined = JoinBlocks(data);
    EXPECT_EQ(Inflate(joined, size), data);
    // Up to one block there is a single cut-free block, so the joined stream minus its 6-byte tail
    // must equal a plain compressor's output; this also covers size 0.
    if (size <= kBlock) {
      const Bytes single = SingleStream(data);
      ASSERT_GE(joined.size(), 6u);
      EXPECT_TRUE(Bytes(joined.begin(), joined.end() - 6) == single)
          << "a one-block file must come out as it always has";
    }
  }
}

TEST(ParallelWriter, CompressesWithinOnePercentOfASingleStream) {
  // Data of many blocks: what is lost at each cut is a flush marker and the
  // matches that would have crossed it.
  ScratchFolder dir;
  for (bool compressible : {true, false}) {
    SCOPED_TRACE(compressible);
    // Twenty-four whole blocks and a partial one give 24 cuts at which the block writer can lose
    // matches.
    const Bytes data = PatternBytes(24 * kBlock + 999, 11, compressible);
    WriteBytes(dir / "data", data);
    RecordingEvents events;
    ASSERT_EQ(Encrypt(NativeFileSystem(), events, dir / "data", dir / "data.vqt", "pw"),
              ArchiveResult::kSuccess);
    CSelfExtractor reader(NativeFileSystem(), events);
    ASSERT_EQ(reader.ReadDirectory(U16(dir / "data.vqt")), ArchiveResult::kSuccess);
    ASSERT_FALSE(reader.records().empty());
    // The packed size comes from the container's record directory and is compared with compress2
    // at level 6 over the whole data in one stream.
    const std::uint32_t packed = reader.records()[0].packed_size;
    uLongf single = compressBound(static_cast<uLong>(data.size()));
    Bytes buffer(single);
    ASSERT_EQ(compress2(buffer.data(), &single, data.data(), static_cast<uLong>(data.size()), 6),
              Z_OK);
    EXPECT_LE(static_cast<double>(packed), 1.01 * static_cast<double>(single))
        << packed << " bytes in blocks against " << single << " in one stream";
  }
}

// Counts the bytes read from sources.
class CountingFileSystem final : public testing::ForwardingFileSystem {
 public:
  // Wraps an opened file, adds every positive read count to the shared total, and passes every
  // other call through unchanged.
  class Counted final : public File {
   public:
    Counted(std::unique_ptr<File> inner, std::uint64_t& total)
        : inner_(std::move(inner)), total_(total) {}
    long long Read(void* buffer, std::size_t size) override {
      const long long n = inner_->Read(buffer, size);
      if (n > 0) total_ += static_cast<std::uint64_t>(n);
      return n;
    }
    bool Write(const void* data, std::size_t size) override { return inner_->Write(data, size); }
    bool Seek(std::uint64_t position) override { return inner_->Seek(position); }
    std::optional<std::uint64_t> Position() override { return inner_->Position(); }
    std::optional<std::uint64_t> Size() override { return inner_->Size(); }
    SystemError last_error() const override { return inner_->last_error(); }

   private:
    std::unique_ptr<File> inner_;
    // A reference to the owning file system's `read` counter, so the file system must outlive
    // every file it opened.
    std::uint64_t& total_;
  };
  std::unique_ptr<File> OpenRead(const std::u16string& path, Sharing sharing,
                                 SystemError* error) override {
    auto file = ForwardingFileSystem::OpenRead(path, sharing, error);
    if (!file) return file;
    // Only files opened for reading are wrapped, so `read` sums the bytes read from all sources,
    // not the writes to the container.
    return std::make_unique<Counted>(std::move(file), read);
  }
  std::uint64_t read = 0;
};

TEST(ParallelWriter, CancelInALargeFileStopsEarlyAndLeavesNothing) {
  ScratchFolder dir;
  // 16 MiB that deflate cannot shrink: 1 MiB of noise over and over, the
  // repeats farther apart than deflate can see.
  constexpr std::size_t kSize = 128 * kBlock;
  // Eight blocks of noise repeated sixteen times make the 128 blocks of kSize.
  const Bytes noise = PatternBytes(8 * kBlock, 12, false);
  Bytes large;
  while (large.size() < kSize) large.insert(large.end(), noise.begin(), noise.end());
  WriteBytes(dir / "large", large);
  for (unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    CountingFileSystem counting;
    RecordingEvents events;
    // The callback first returns false at 5 percent, which the writer takes as a cancel, so 5 must
    // be the last percent reported.
    events.on_percent = [](int percent) { return percent < 5; };
    EXPECT_EQ(Encrypt(counting, events, dir / "large", dir / "large.vqt", "pw", nullptr,
                      kContainerPrefixResource, 1, threads),
              ArchiveResult::kAborted);
    EXPECT_EQ(events.percents.back(), 5);
    // It stops where it was asked to, give or take the blocks read ahead.
    EXPECT_LT(counting.read, kSize / 4) << "read on after the cancel";
    // Only the source file "large" may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "output or temporary file left";
    EXPECT_FALSE(fs::exists(dir / "large.vqt"));
  }
}

// Fails the first read of the file named `name` with an I/O error, and
// any write to the container past a budget.
TEST(ParallelWriter, FailuresAreTheSameForAnyThreadCount) {
  ScratchFolder dir;
  fs::create_directories(dir / "in" / "T");
  for (int i = 0; i < 6; ++i) {
    WriteBytes(dir / "in" / "T" / ("f" + std::to_string(i)),
               PatternBytes(i == 2 ? 3 * kBlock : 20000, static_cast<std::uint32_t>(i)));
  }
  // A snapshot of the folder before any run, which every failed run must leave unchanged.
  const auto before = TreeContents(dir.path());
  struct Case {
    const char* what;
    const char16_t* unreadable;
    int read_at;
    long long budget;
  };
  const Case kCases[] = {
      {"unreadable source in the middle", u"f3", 0, -1},
      {"read error inside a large file", u"f2", 40, -1},
      {"disk full", nullptr, -1, 30000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::optional<ArchiveResult> first_result;
    RecordingEvents first_events;
    for (unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      testing::FaultyFileSystem faulty;
      if (c.unreadable != nullptr) faulty.fail_read_suffix = c.unreadable;
      faulty.fail_read_at = c.read_at;
      faulty.write_budget = c.budget;
      RecordingEvents events;
      const ArchiveResult result = Encrypt(faulty, events, dir / "in" / "T", dir / "T.vqt", "pw",
                                           nullptr, kContainerPrefixResource, 1, threads);
      // Either failure result is accepted here, but the result must then be identical for every
      // thread count.
      EXPECT_TRUE(result == ArchiveResult::kSourceUnreadable ||
                  result == ArchiveResult::kOutputFailed)
          << static_cast<int>(result);
      EXPECT_TRUE(TreeContents(dir.path()) == before) << "output or temporary file left";
      if (!first_result) {
        first_result = result;
        first_events = events;
      } else {
        EXPECT_EQ(result, *first_result);
        EXPECT_EQ(events.codes, first_events.codes);
        EXPECT_EQ(events.begun, first_events.begun);
        // Per-file errors must be reported alike, whichever thread meets the fault first.
        EXPECT_EQ(events.file_errors, first_events.file_errors);
      }
    }
  }
}

}  // namespace
}  // namespace tarnvault
