/*
 * Compresses and decompresses files as zlib streams through 64 KiB buffers, and applies either
 * operation, or a check-only inflate, to a file or to every regular file under a folder.
 * DeflateFile and InflateFile each stream one file; ProcessTree maps each source path to its
 * target path, calls one of them and adds up the files and sizes in a TreeResult. Each file is
 * owned by a unique_ptr whose deleter closes it, while Close closes the output explicitly so that
 * a failed close counts as a failure.
 */
#include "bench/zlib_files.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace tarnvault::bench {
namespace {

namespace fs = std::filesystem;

// The size of each read and of each output piece passed to zlib.
constexpr std::size_t kPiece = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const fs::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// A null output means the check-only inflate, so nothing is written and the call succeeds.
bool WriteAll(std::FILE* out, const std::uint8_t* data, std::size_t size) {
  return out == nullptr || size == 0 || std::fwrite(data, 1, size, out) == size;
}

// A write error surfaces at fclose at the latest.
bool Close(File file) { return file == nullptr || std::fclose(file.release()) == 0; }

}  // namespace

bool DeflateFile(const fs::path& in_path, const fs::path& out_path) {
  File in = Open(in_path, "rb");
  File out = Open(out_path, "wb");
  if (!in || !out) return false;
  z_stream z{};
  // Window bits of 15 give a zlib header and checksum trailer.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::vector<std::uint8_t> input(kPiece);
  std::vector<std::uint8_t> output(kPiece);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    const std::size_t got = std::fread(input.data(), 1, input.size(), in.get());
    if (std::ferror(in.get())) ok = false;
    // A short read marks the end of the input. For example, a file of exactly 128 KiB gives two
    // full reads and then a read of 0 bytes that is passed with Z_FINISH.
    flush = got < input.size() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(got);
    // Output is drained until deflate leaves room in the piece, which means it has taken all the
    // input it was given or has finished the stream.
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      const int rc = deflate(&z, flush);
      ok = ok && rc != Z_STREAM_ERROR &&
           WriteAll(out.get(), output.data(), output.size() - z.avail_out);
    } while (ok && z.avail_out == 0);
  }
  deflateEnd(&z);
  return Close(std::move(out)) && ok;
}

bool InflateFile(const fs::path& in_path, const fs::path& out_path) {
  File in = Open(in_path, "rb");
  File out = out_path.empty() ? nullptr : Open(out_path, "wb");
  if (!in || (!out_path.empty() && !out)) return false;
  z_stream z{};
  // inflateInit expects the zlib header written by DeflateFile.
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<std::uint8_t> input(kPiece);
  std::vector<std::uint8_t> output(kPiece);
  bool ok = true;
  int rc = Z_OK;
  while (ok && rc != Z_STREAM_END) {
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(std::fread(input.data(), 1, input.size(), in.get()));
    if (z.avail_in == 0) break;  // truncated: the stream never ended
    // The loop keeps going while the piece fills up or input remains, so a whole read is consumed
    // before the next one; at Z_STREAM_END any bytes left in avail_in fail the trailing check
    // below.
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      rc = inflate(&z, Z_NO_FLUSH);
      ok = (rc == Z_OK || rc == Z_STREAM_END) &&
           WriteAll(out.get(), output.data(), output.size() - z.avail_out);
    } while (ok && rc == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
  }
  // Complete, and nothing after the stream's end.
  ok = ok && rc == Z_STREAM_END && z.avail_in == 0 && std::fgetc(in.get()) == EOF &&
       !std::ferror(in.get());
  inflateEnd(&z);
  return Close(std::move(out)) && ok;
}

// Every file handled counts, even a failed one. Sizes that cannot be read count as 0, and a
// single-file source uses `target` directly as its output path.
TreeResult ProcessTree(TreeMode mode, const fs::path& source, const fs::path& target) {
  TreeResult result;
  std::error_code ec;
  const auto one = [&](const fs::path& in, const fs::path& out) {
    bool ok = false;
    if (mode == TreeMode::kDeflate) {
      ok = DeflateFile(in, out);
    } else {
      ok = InflateFile(in, mode == TreeMode::kTest ? fs::path() : out);
    }
    result.files += 1;
    const auto size = [](const fs::path& path) {
      std::error_code size_error;
      const std::uintmax_t bytes = fs::file_size(path, size_error);
      return size_error ? 0 : bytes;
    };
    result.bytes_in += size(in);
    if (mode != TreeMode::kTest) result.bytes_out += size(out);
    result.ok = result.ok && ok;
  };
  if (!fs::is_directory(source, ec)) {
    one(source, target);
    return result;
  }
  // The walk stops at the first failed file, since result.ok is part of the loop condition, or at
  // an iteration error held in ec.
  for (auto it = fs::recursive_directory_iterator(source, ec);
       result.ok && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    fs::path relative = it->path().lexically_relative(source);
    if (mode == TreeMode::kDeflate) {
      // Deflating maps a/b.txt to a/b.txt.z; inflating drops ".z" only when it is present, so
      // other names are kept as they are.
      relative += ".z";
    } else if (relative.extension() == ".z") {
      relative.replace_extension();
    }
    const fs::path out = target / relative;
    // Test mode writes nothing, so it creates no folders.
    if (mode != TreeMode::kTest) fs::create_directories(out.parent_path(), ec);
    one(it->path(), out);
  }
  if (ec) result.ok = false;
  return result;
}

}  // namespace tarnvault::bench
