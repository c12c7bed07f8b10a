// A file compressed in independent blocks that join into one zlib stream.
//
// The file is cut into blocks of kDeflateBlockSize bytes, a constant: the
// cut depends on nothing but the file's length, so the bytes written do not
// depend on how many threads compress them. Each block is raw deflate data
// (RFC 1951) primed with the kDeflateWindow bytes before it, so matches
// still reach back across the cut, and ended with a sync flush (an empty
// stored block), which leaves it on a byte boundary without ending the
// stream. The writer puts the zlib header in front of the first block and
// its own tail, with the Adler-32 combined from the blocks' values, after
// the last.
//
// A file of at most one block is compressed exactly as one zlib stream
// flushed at its end, so its bytes are those of a plain compressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "format/zlib_stream.h"

namespace tarnvault {

inline constexpr std::size_t kDeflateBlockSize = 128 * 1024;
// What deflate can reach back: the dictionary a block is primed with.
inline constexpr std::size_t kDeflateWindow = 32 * 1024;

// The zlib header a level-6 compressor with a 32 KiB window writes.
inline constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};

// Compresses `data` into *out (replacing its contents) as raw deflate data
// primed with `dictionary` (at most kDeflateWindow bytes; empty for a
// file's first block), ended with a sync flush. `deflater` must be a
// kRaw stream; it is reset first, so one stream serves block after block.
// Sets *adler to the Adler-32 of `data` alone. False when zlib fails (no
// memory). *out is wiped before any reallocation: it holds compressed file
// bytes.
bool DeflateBlock(Deflater& deflater, std::span<const std::uint8_t> dictionary,
                  std::span<const std::uint8_t> data, std::vector<std::uint8_t>* out,
                  std::uint32_t* adler);

// Raw compressors kept for reuse across blocks and threads: setting up a
// compressor costs about as much as compressing a few kilobytes.
class DeflaterCache {
 public:
  // A free compressor, or a new one. Null when zlib cannot set one up.
  std::unique_ptr<Deflater> Take();
  void Give(std::unique_ptr<Deflater> deflater);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Deflater>> idle_;
};

}  // namespace tarnvault
