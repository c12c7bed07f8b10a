// Plain zlib over files: the yardstick the container's speed is measured
// against. One level-6 zlib stream per file (the container's own settings:
// zlib header, window 32 KiB, memory level 8, default strategy), on one
// thread, read and written in 64 KiB pieces. The container adds AES and its
// chunk framing to exactly this work, so the difference between the two is
// the cost of everything that is not compression.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tarnvault::bench {

// Compresses `in` into the zlib stream `out`. False when a file cannot be
// opened, read or written.
bool DeflateFile(const std::filesystem::path& in, const std::filesystem::path& out);

// Decompresses the zlib stream `in` into `out`; with an empty `out` the data
// is checked and thrown away. False when a file cannot be opened, read or
// written, or when the stream is damaged, truncated or followed by garbage.
bool InflateFile(const std::filesystem::path& in, const std::filesystem::path& out);

enum class TreeMode { kDeflate, kInflate, kTest };

struct TreeResult {
  bool ok = true;
  std::uint64_t files = 0;
  std::uint64_t bytes_in = 0;   // bytes of the files read
  std::uint64_t bytes_out = 0;  // bytes of the files written (0 for kTest)
};

// Applies `mode` to the file `source`, or to every regular file under the
// folder `source`. Deflating writes `target/<relative path>.z` (or the file
// `target` for a single file); inflating reverses it, dropping the ".z";
// testing writes nothing and ignores `target`. Folders are created as
// needed; the first failure stops the walk.
TreeResult ProcessTree(TreeMode mode, const std::filesystem::path& source,
                       const std::filesystem::path& target);

}  // namespace tarnvault::bench
