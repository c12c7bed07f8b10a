// zlib_files: single-stream zlib level 6 over a file or a folder, one stream
// per file, on one thread. The peer comparison (bench/peer_compare.py) times
// it as the plain-compression baseline beside vqt.
//
//   zlib_files deflate SOURCE TARGET   SOURCE file -> TARGET file, or every
//                                      file of the folder SOURCE -> TARGET/<path>.z
//   zlib_files inflate SOURCE TARGET   the reverse
//   zlib_files test SOURCE             inflate and check, writing nothing
//
// Prints the number of files and bytes; exits with 1 on any failure, 2 on
// wrong usage.
#include <cstdio>
#include <cstring>

#include "bench/zlib_files.h"

int main(int argc, char** argv) {
  using tarnvault::bench::TreeMode;
  const bool test = argc == 3 && std::strcmp(argv[1], "test") == 0;
  const bool deflate = argc == 4 && std::strcmp(argv[1], "deflate") == 0;
  const bool inflate = argc == 4 && std::strcmp(argv[1], "inflate") == 0;
  if (!test && !deflate && !inflate) {
    std::fprintf(stderr, "usage: zlib_files deflate|inflate SOURCE TARGET | test SOURCE\n");
    return 2;
  }
  const TreeMode mode = test ? TreeMode::kTest : deflate ? TreeMode::kDeflate : TreeMode::kInflate;
  const auto result = tarnvault::bench::ProcessTree(mode, argv[2], test ? "" : argv[3]);
  std::printf("%llu files, %llu bytes read, %llu bytes written\n",
              static_cast<unsigned long long>(result.files),
              static_cast<unsigned long long>(result.bytes_in),
              static_cast<unsigned long long>(result.bytes_out));
  if (!result.ok) std::fprintf(stderr, "zlib_files: %s failed\n", argv[1]);
  return result.ok ? 0 : 1;
}
