// Feeds arbitrary bytes to the directory decoder: a directory followed by
// its record count (the last 4 bytes), walked backwards as a reader walks a
// container. This program counts every allocation
// (tests/support/counting_heap.cpp).
//
// Fails when decoding holds more than twice the bytes it was given plus a
// small fixed part; when a decoded list, written again, differs from the
// bytes it was read from; when the list read by index differs from the list
// read in order; or when a limit one byte short of the directory is not
// refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/directory_codec.h"
#include "support/counting_heap.h"

namespace {

using namespace tarnvault;

// A list holds at most 8 KiB more than its records take while it is short
// and at most 512 KiB more once it is long; the rest is small change.
constexpr std::size_t kFixedBytes = 64 * 1024;
constexpr std::size_t kSpareBlockBytes = 512 * 1024;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Decoded {
  ArchiveResult result = ArchiveResult::kSuccess;
  ContainerRecordList records;
  std::size_t start = 0;  // where the walk ended: the directory's first byte
};

Decoded Decode(const std::uint8_t* directory, std::size_t size, std::uint32_t count,
               std::uint64_t limit) {
  Decoded decoded;
  std::size_t pos = size;
  const ReadBack read_back = [&](void* out, std::size_t n) {
    if (pos < n) return ReadBackStatus::kOutOfRange;
    pos -= n;
    std::memcpy(out, directory + pos, n);
    return ReadBackStatus::kOk;
  };
  decoded.result = DecodeDirectory(count, read_back, limit, &decoded.records);
  decoded.start = pos;
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t directory_size = size - 4;
  const std::uint32_t count = LoadU32(data + directory_size);

  const std::size_t before = testing::HeapInUse();
  testing::ResetHeapPeak();
  const Decoded decoded = Decode(data, directory_size, count, kMaxDirectoryBytes);
  const std::size_t held = testing::HeapPeak() - before;
  if (held > 2 * directory_size + std::min(directory_size, kSpareBlockBytes) + kFixedBytes) {
    Fail("decoding held more than twice the directory");
  }
  if (decoded.result != ArchiveResult::kSuccess) return 0;

  const ContainerRecordList& records = decoded.records;
  if (records.empty()) Fail("success without records");
  std::size_t i = 0;
  for (const RecordView record : records) {
    if (records[i++].ToRecord() != record.ToRecord()) Fail("by index and in order differ");
  }

  // Written again, the directory is the bytes it came from, placeholders
  // (kind 0, kept by no list) aside.
  const std::size_t used = directory_size - decoded.start;
  std::vector<std::uint8_t> again;
  AppendDirectory(records, &again);
  again.resize(static_cast<std::size_t>(records.directory_bytes()));
  if (records.directory_bytes() > used) Fail("the list outgrew its directory");
  if (records.directory_bytes() == used &&
      !std::equal(again.begin(), again.end(), data + decoded.start)) {
    Fail("written again, the directory differs");
  }

  // A limit one byte short of what was read is refused as such.
  const Decoded limited = Decode(data, directory_size, count, used - 1);
  if (limited.result != ArchiveResult::kDirectoryTooLarge) Fail("the limit was not kept");
  return 0;
}
