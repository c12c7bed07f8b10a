// Container throughput against plain zlib on the same bytes, and peak memory
// for a large input.
//
// Two sets: a mixed folder (text-like, record-like and incompressible files
// beside a tree of small files) and one large file of the same kinds in
// blocks. For each set, Encrypt writes it as a container, Verify checks that
// container without writing, Decrypt extracts it; Deflate, InflateCheck and
// Inflate do the same with one level-6 zlib stream per file on one thread
// (bench/zlib_files.h). Every figure includes the same file I/O. At the end
// the ratios between the two are printed beside their targets, and the peak
// resident memory of an encrypt-and-decrypt of a small file, a large file
// and the folder, each in a fresh process, so that growth with size or file
// count would show (and with 64 threads, the most vqt allows). Encrypt also
// runs on one thread, and the compressed size is set against the zlib
// streams. --threads=N sets the container's worker threads (default: one per
// processor). bench/peer_compare.py compares vqt with other tools.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/zlib_files.h"
#include "format/aes.h"
#include "format/container.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr char kPassword[] = "benchmark password of thirty-five";

class Silent : public JobEvents {
 public:
  ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kReplace; }
  int ShowMessage(const UserMessage&) override { return kReplyYes; }
  void ShowFileError(const std::u16string&, SystemError) override {}
};

class Kzq : public PrefixSource {
 public:
  bool Load(int, std::span<const std::uint8_t>* bytes) override {
    *bytes = std::span<const std::uint8_t>(prefix_, 3);
    return true;
  }

 private:
  std::uint8_t prefix_[3] = {'K', 'Z', 'Q'};
};

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> MakeContent(std::size_t size, int kind, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(size);
  static const std::string kText =
      "The vault keeps every file it is given, compressed and sealed under the password. ";
  for (std::size_t i = 0; i < size;) {
    if (kind == 0) {  // text: phrases with varying numbers
      const std::string piece =
          kText.substr(random() % 40) + std::to_string(random() % 100000) + "\n";
      for (char c : piece) {
        if (i < size) out[i++] = static_cast<std::uint8_t>(c);
      }
    } else if (kind == 1) {  // binary: structured records with noise
      const auto word = static_cast<std::uint32_t>(random());
      for (int k = 0; k < 16 && i < size; ++k) {
        out[i++] = static_cast<std::uint8_t>(k < 4 ? word >> (8 * k) : (k * 17) & 0xFF);
      }
    } else {  // incompressible
      out[i++] = static_cast<std::uint8_t>(random());
    }
  }
  return out;
}

// A set of source files, its container and its plain zlib streams, made
// once per run.
struct Corpus {
  fs::path root;
  fs::path source;     // the folder or file that is encrypted
  fs::path container;  // its container
  fs::path streams;    // plain zlib streams of the same files
  fs::path output;     // where decrypt and inflate write
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;

  Corpus(const std::string& name, const std::function<void(Corpus&)>& fill) {
    root =
        fs::temp_directory_path() / ("tarnvault-bench-" + name + "-" + std::to_string(::getpid()));
    source = root / name;
    container = root / (name + ".vqt");
    streams = root / "streams";
    output = root / "out";
    fs::create_directories(root);
    fill(*this);
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Corpus(const Corpus&) = delete;  // the destructor removes the files
  Corpus& operator=(const Corpus&) = delete;
  void Add(const fs::path& path, const std::vector<std::uint8_t>& content) {
    fs::create_directories(path.parent_path());
    WriteFile(path, content);
    bytes += content.size();
    files += 1;
  }
};

// Text, records and incompressible files of 8 MiB each, and 2,000 small
// files of 200 bytes to 8 KiB, mostly text, in 20 folders.
Corpus& MixedFolder() {
  static Corpus corpus("folder", [](Corpus& c) {
    const char* names[] = {"text.txt", "records.bin", "random.bin"};
    for (int kind = 0; kind < 3; ++kind) {
      c.Add(c.source / names[kind],
            MakeContent(8 * kMiB, kind, static_cast<std::uint32_t>(kind + 1)));
    }
    std::mt19937 random(4);
    for (int i = 0; i < 2000; ++i) {
      const int kind = i % 10 < 7 ? 0 : i % 10 < 9 ? 1 : 2;
      const std::size_t size = 200 + random() % (8 * 1024);
      c.Add(c.source / "small" / std::to_string(i / 100) / (std::to_string(i) + ".dat"),
            MakeContent(size, kind, static_cast<std::uint32_t>(i + 10)));
    }
  });
  return corpus;
}

// One file of 64 MiB in 1 MiB blocks: text, records, text, records, random.
Corpus& LargeFile() {
  static Corpus corpus("large.bin", [](Corpus& c) {
    std::vector<std::uint8_t> content;
    const int pattern[] = {0, 1, 0, 1, 2};
    for (std::uint32_t block = 0; block < 64; ++block) {
      const auto piece = MakeContent(kMiB, pattern[block % 5], block + 100);
      content.insert(content.end(), piece.begin(), piece.end());
    }
    c.Add(c.source, content);
  });
  return corpus;
}

Corpus& TheCorpus(int set) { return set == 0 ? MixedFolder() : LargeFile(); }

// The container engine's worker threads (--threads=N); 0, the default, is
// one per processor.
unsigned g_threads = 0;

ArchiveResult EncryptFolder(const fs::path& source, const fs::path& output,
                            unsigned threads = g_threads) {
  Silent events;
  Kzq prefix;
  CSelfExtractor writer(NativeFileSystem(), events);
  writer.SetThreads(threads);
  ContainerRecordList records;
  std::u16string failed;
  SystemError error = 0;
  BuildRecordList(NativeFileSystem(), source.u16string(), ListOptions{}, &records, &failed, &error);
  writer.SetRecords(std::move(records));
  writer.SetSourceFolder(source.parent_path().u16string());
  writer.SetPassword(kPassword);
  return writer.CreateOutput(prefix, kContainerPrefixResource, output.u16string(), JobOptions{});
}

ArchiveResult DecryptInto(const fs::path& container, const fs::path& folder,
                          bool verify_only = false) {
  Silent events;
  CSelfExtractor reader(NativeFileSystem(), events);
  reader.SetThreads(g_threads);
  reader.SetContainerPath(container.u16string());
  reader.SetPassword(kPassword);
  return reader.ExtractAll(folder.u16string(), JobOptions{}, verify_only);
}

bool Zlib(bench::TreeMode mode, const fs::path& source, const fs::path& target) {
  return bench::ProcessTree(mode, source, target).ok;
}

// Where deflate writes: one stream per file under `streams`.
fs::path StreamsTarget(const Corpus& c) {
  return fs::is_directory(c.source) ? c.streams : c.streams / "large.z";
}

// The container and the zlib streams for the readers, written once.
void NeedPacked(Corpus& c) {
  if (!fs::exists(c.container)) EncryptFolder(c.source, c.container);
  if (!fs::exists(c.streams)) {
    fs::create_directories(c.streams);
    Zlib(bench::TreeMode::kDeflate, c.source, StreamsTarget(c));
  }
}

// An empty output folder, outside the timing.
void FreshOutput(benchmark::State& state, const Corpus& c) {
  state.PauseTiming();
  fs::remove_all(c.output);
  fs::create_directories(c.output);
  state.ResumeTiming();
}

void SetRate(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.bytes));
}

// What a benchmark needs before its timed step: the container and zlib
// streams written (outside the timing), and an empty output folder before
// each run.
enum class Needs { kSource, kPacked, kPackedEmptyOutput };

// Times `step` (false on failure) on the set `set`.
template <typename Step>
void TimeOnSet(benchmark::State& state, int set, Needs needs, const char* name, Step step) {
  Corpus& c = TheCorpus(set);
  if (needs != Needs::kSource) NeedPacked(c);
  for (auto _ : state) {
    if (needs == Needs::kPackedEmptyOutput) FreshOutput(state, c);
    if (!step(c)) state.SkipWithError(name);
  }
  SetRate(state, c);
}

// `one_thread`: on one thread rather than on --threads.
void BM_Encrypt(benchmark::State& state, int set, bool one_thread) {
  TimeOnSet(state, set, Needs::kSource, "encrypt", [one_thread](Corpus& c) {
    return EncryptFolder(c.source, c.container, one_thread ? 1 : g_threads) ==
           ArchiveResult::kSuccess;
  });
}

void BM_Deflate(benchmark::State& state, int set) {
  TimeOnSet(state, set, Needs::kSource, "deflate", [](Corpus& c) {
    fs::create_directories(c.streams);
    return Zlib(bench::TreeMode::kDeflate, c.source, StreamsTarget(c));
  });
}

void BM_Verify(benchmark::State& state, int set) {
  TimeOnSet(state, set, Needs::kPacked, "verify", [](Corpus& c) {
    return DecryptInto(c.container, c.output, true) == ArchiveResult::kSuccess;
  });
}

void BM_InflateCheck(benchmark::State& state, int set) {
  TimeOnSet(state, set, Needs::kPacked, "inflate",
            [](Corpus& c) { return Zlib(bench::TreeMode::kTest, c.streams, {}); });
}

void BM_Decrypt(benchmark::State& state, int set) {
  TimeOnSet(state, set, Needs::kPackedEmptyOutput, "decrypt", [](Corpus& c) {
    return DecryptInto(c.container, c.output) == ArchiveResult::kSuccess;
  });
}

void BM_Inflate(benchmark::State& state, int set) {
  TimeOnSet(state, set, Needs::kPackedEmptyOutput, "inflate",
            [](Corpus& c) { return Zlib(bench::TreeMode::kInflate, c.streams, c.output); });
}

// Each set's container and zlib figures side by side, so that the two sides
// of a ratio run close in time on a shared machine.
#define TARNVAULT_SET_BENCHMARKS(set, index)                                                      \
  BENCHMARK_CAPTURE(BM_Encrypt, set##_one_thread, index, true)                                    \
      ->Unit(benchmark::kMillisecond)                                                             \
      ->UseRealTime();                                                                            \
  BENCHMARK_CAPTURE(BM_Encrypt, set, index, false)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(BM_Deflate, set, index)->Unit(benchmark::kMillisecond)->UseRealTime();        \
  BENCHMARK_CAPTURE(BM_Verify, set, index)->Unit(benchmark::kMillisecond)->UseRealTime();         \
  BENCHMARK_CAPTURE(BM_InflateCheck, set, index)->Unit(benchmark::kMillisecond)->UseRealTime();   \
  BENCHMARK_CAPTURE(BM_Decrypt, set, index)->Unit(benchmark::kMillisecond)->UseRealTime();        \
  BENCHMARK_CAPTURE(BM_Inflate, set, index)->Unit(benchmark::kMillisecond)->UseRealTime()
TARNVAULT_SET_BENCHMARKS(folder, 0);
TARNVAULT_SET_BENCHMARKS(large, 1);

// Keeps each run's throughput so the ratios can be printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter() : ConsoleReporter(OO_None) {}  // plain text for logs
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

// The high-water mark of this process's resident memory in KiB. Read from
// /proc rather than getrusage: the rusage figure carries over the peak of
// the process image that called exec, here a copy of the benchmark.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Encrypts and decrypts `source` in this process, which was started for
// nothing else, and prints its peak resident memory.
int PeakMemoryChild(const char* label, const fs::path& source) {
  const fs::path root = fs::temp_directory_path() / ("tarnvault-mem-" + std::to_string(::getpid()));
  fs::create_directories(root / "out");
  const fs::path container = root / "input.vqt";
  const bool ok = EncryptFolder(source, container) == ArchiveResult::kSuccess &&
                  DecryptInto(container, root / "out") == ArchiveResult::kSuccess;
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("  %-28s %6.1f MB%s\n", label, static_cast<double>(PeakResidentKiB()) * 1024 / 1e6,
              ok ? "" : " (FAILED)");
  return ok ? 0 : 1;
}

// Measures `source` in a fresh copy of this program, so that neither the
// benchmarks' memory nor the corpus built here counts.
void PrintPeakMemory(const char* label, const fs::path& source, unsigned thread_count = g_threads) {
  std::fflush(stdout);
  const std::string threads = "--threads=" + std::to_string(thread_count);
  const pid_t child = ::fork();
  if (child == 0) {
    const char* args[] = {"container_bench", "--peak-memory", label,
                          source.c_str(),    threads.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(args));
    std::printf("  %-28s could not start a process\n", label);
    std::fflush(stdout);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

// An incompressible file of `size` bytes, written in 1 MiB blocks.
void WriteRandomFile(const fs::path& path, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> block = MakeContent(kMiB, 2, 9);
  for (std::size_t done = 0; done < size; done += block.size()) {
    file.write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size()));
  }
}

void PrintRatios(std::map<std::string, double>& rates) {
  struct Ratio {
    const char* mine;
    const char* theirs;
    const char* label;
    double target;  // 0: none here
  };
  // Extraction of a folder has its target against pigz -dc | tar -x, which
  // bench/peer_compare.py measures.
  const Ratio ratios[] = {
      {"BM_Encrypt/folder_one_thread", "BM_Deflate/folder", "folder encrypt, 1 thread / deflate",
       0.95},
      {"BM_Encrypt/folder", "BM_Deflate/folder", "folder encrypt / deflate", 1.7},
      {"BM_Verify/folder", "BM_InflateCheck/folder", "folder verify / inflate (check only)", 1.5},
      {"BM_Decrypt/folder", "BM_Inflate/folder", "folder decrypt / inflate", 0},
      {"BM_Encrypt/large_one_thread", "BM_Deflate/large", "large encrypt, 1 thread / deflate",
       0.95},
      {"BM_Encrypt/large", "BM_Deflate/large", "large encrypt / deflate", 1.7},
      {"BM_Verify/large", "BM_InflateCheck/large", "large verify / inflate (check only)", 0},
      {"BM_Decrypt/large", "BM_Inflate/large", "large decrypt / inflate", 1.1},
  };
  std::printf("speed against single-stream zlib level 6 on one thread:\n");
  for (const Ratio& r : ratios) {
    const auto mine = rates.find(std::string(r.mine) + "/real_time");
    const auto theirs = rates.find(std::string(r.theirs) + "/real_time");
    if (mine == rates.end() || theirs == rates.end() || theirs->second <= 0) continue;
    const double ratio = mine->second / theirs->second;
    if (r.target > 0) {
      std::printf("  %-38s %5.2f  (target at least %.2f: %s)\n", r.label, ratio, r.target,
                  ratio >= r.target ? "met" : "not met");
    } else {
      std::printf("  %-38s %5.2f\n", r.label, ratio);
    }
  }
}

// Bytes of the files under `path`.
std::uint64_t TreeBytes(const fs::path& path) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// The container's compressed data against one zlib stream per file: the
// cost of compressing large files in blocks.
void PrintSizes(Corpus& c, const char* label) {
  NeedPacked(c);
  Silent events;
  CSelfExtractor reader(NativeFileSystem(), events);
  if (reader.ReadDirectory(c.container.u16string()) != ArchiveResult::kSuccess) return;
  std::uint64_t packed = 0;
  for (const RecordView record : reader.records()) {
    if (record.kind == RecordKind::kFile) packed += record.packed_size;
  }
  const double ratio = static_cast<double>(packed) / static_cast<double>(TreeBytes(c.streams));
  std::printf("  %-38s %6.4f  (target at most 1.01: %s)\n", label, ratio,
              ratio <= 1.01 ? "met" : "not met");
}

// Takes --threads=N off the command line; false when it is malformed.
bool TakeThreads(int* argc, char** argv) {
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--threads=", 0) == 0) {
      const std::string value(arg.substr(10));
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      ok = ok && !value.empty() && *end == '\0' && n <= 64;
      g_threads = static_cast<unsigned>(n);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return ok;
}

}  // namespace
}  // namespace tarnvault

// Besides Google Benchmark's flags: --threads=N, the container engine's
// worker threads (default 0: one per processor).
int main(int argc, char** argv) {
  namespace tv = tarnvault;
  if (!tv::TakeThreads(&argc, argv)) {
    std::fprintf(stderr, "container_bench: --threads=N takes a number from 0 to 64\n");
    return 2;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--peak-memory") {
    return tv::PeakMemoryChild(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  std::printf("AES instructions: %s\n", tv::AesUsesHardware() ? "used" : "not available");
  std::printf("container threads: %u%s\n",
              tv::g_threads != 0 ? tv::g_threads : std::thread::hardware_concurrency(),
              tv::g_threads != 0 ? "" : " (one per processor)");
  std::printf("folder: %.1f MB in %llu files (text, records, incompressible, small files)\n",
              static_cast<double>(tv::MixedFolder().bytes) / 1e6,
              static_cast<unsigned long long>(tv::MixedFolder().files));
  std::printf("large: one file of %.1f MB (text, records, incompressible blocks)\n",
              static_cast<double>(tv::LargeFile().bytes) / 1e6);
  tv::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tv::PrintRatios(reporter.rates);
  std::printf("compressed data / one zlib-6 stream per file:\n");
  tv::PrintSizes(tv::MixedFolder(), "folder");
  tv::PrintSizes(tv::LargeFile(), "large");

  std::printf("peak memory of encrypt and decrypt (target below 64 MB whatever the input):\n");
  const std::filesystem::path scratch = tv::MixedFolder().root.parent_path() /
                                        ("tarnvault-bench-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const auto small = scratch / "random-4.bin";
  const auto large = scratch / "random-256.bin";
  tv::WriteRandomFile(small, 4 * tv::kMiB);
  tv::WriteRandomFile(large, 256 * tv::kMiB);
  tv::PrintPeakMemory("file of 4 MiB", small);
  tv::PrintPeakMemory("file of 256 MiB", large);
  // Work in flight grows with the threads: the most vqt allows.
  tv::PrintPeakMemory("file of 256 MiB, 64 threads", large, 64);
  tv::PrintPeakMemory("the folder above", tv::MixedFolder().source);
  std::filesystem::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
