// Large and awkward inputs, each round-tripped or refused cleanly: a tree of
// 20,000 files, and an output folder whose paths pass the classic 260
// characters of Windows. Peak memory is printed for the record; nothing here
// is timed. (Files of exactly 2 GiB and one byte more: container_test;
// nesting at the limit: output_safety_test.)
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "format/container.h"
#include "support/test_support.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Decrypt;
using testing::Encrypt;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;

// Peak resident memory of the process so far, in KiB.
long PeakMemoryKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

void PrintPeak(const char* stage) {
  static const auto start = std::chrono::steady_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("peak memory %-28s %8ld KiB  (%lld ms)\n", stage, PeakMemoryKiB(),
              static_cast<long long>(ms.count()));
}

TEST(Load, ATreeOfTwentyThousandFilesRoundTrips) {
  ScratchFolder dir;
#ifdef _WIN32
  // The emulator's file calls are slow: the same tree at a tenth of the size.
  constexpr int kFolders = 10;
#else
  constexpr int kFolders = 100;
#endif
  constexpr int kFilesPerFolder = 200;
  const fs::path tree = dir / "in" / "Many";
  PrintPeak("at the start");
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = tree / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      std::ofstream(folder / ("file" + std::to_string(i) + ".txt"), std::ios::binary)
          << f << ' ' << i;
    }
  }
  PrintPeak("after making the tree");
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, tree, dir / "Many.vqt", "pw"),
            ArchiveResult::kSuccess);
  PrintPeak("after encrypting");
  fs::create_directory(dir / "out");
  RecordingEvents reader;
  ASSERT_EQ(Decrypt(NativeFileSystem(), reader, dir / "Many.vqt", dir / "out", "pw"),
            ArchiveResult::kSuccess);
  PrintPeak("after extracting");
  EXPECT_EQ(reader.created.size(),
            static_cast<std::size_t>(1 + kFolders + kFolders * kFilesPerFolder));
  EXPECT_EQ(TreeContents(dir / "out" / "Many"), TreeContents(tree));
}

TEST(Load, OutputPathsPastTwoHundredAndSixtyCharactersKeepTheirFullNames) {
  ScratchFolder dir;
  const fs::path tree = dir / "in" / "Deep";
  const std::string long_name(120, 'n');
  fs::create_directories(tree / long_name);
  std::ofstream(tree / long_name / (long_name + ".txt"), std::ios::binary) << "far down";
  RecordingEvents events;
  ASSERT_EQ(Encrypt(NativeFileSystem(), events, tree, dir / "Deep.vqt", "pw"),
            ArchiveResult::kSuccess);

  // An output folder already 200 characters deep: every extracted path is
  // longer than 260.
  fs::path out = dir.path();
  while (out.u16string().size() < 200) out /= std::string(40, 'o');
  fs::create_directories(out);
  RecordingEvents reader;
  const ArchiveResult result = Decrypt(NativeFileSystem(), reader, dir / "Deep.vqt", out, "pw");
  ASSERT_EQ(result, ArchiveResult::kSuccess);
  const fs::path file = out / "Deep" / long_name / (long_name + ".txt");
  EXPECT_GT(file.u16string().size(), 260u);
  // Read through the product's own file access: the test library's
  // std::filesystem stops at 260 characters on Windows.
  SystemError error = 0;
  auto in = NativeFileSystem().OpenRead(file.u16string(), Sharing::kShared, &error);
  ASSERT_TRUE(in) << error;
  std::string text(16, '\0');
  text.resize(static_cast<std::size_t>(std::max(0LL, in->Read(text.data(), text.size()))));
  EXPECT_EQ(text, "far down");
  // Nothing under a shortened name.
  for (const fs::path& folder : {out, out / "Deep", out / "Deep" / long_name}) {
    const auto entries = testing::ListEntries(NativeFileSystem(), folder.u16string(), &error);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const std::u16string name = entries->front().name;
    EXPECT_TRUE(name == u"Deep" || name == fs::path(long_name).u16string() ||
                name == fs::path(long_name + ".txt").u16string());
  }
}

}  // namespace
}  // namespace tarnvault
