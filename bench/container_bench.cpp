// Container throughput against plain zlib on the same bytes, and peak memory
// against file size.
//
// The corpus is a folder of text-like, binary-like and incompressible files.
// "encrypt" writes it as a container; "deflate" reads the same files the
// same way and writes one level-6 zlib stream per file; "decrypt" extracts
// the container; "inflate" decompresses those streams into files. Every
// figure includes the same file I/O. "encrypt" runs on one thread and on
// one per processor. At the end the ratios are printed (encrypt/deflate,
// decrypt/inflate, and the compressed size against one stream per file) and
// the peak resident memory of an encrypt-and-decrypt of a small and of a
// large file, each in a child process, so that growth with file size (or
// with the number of threads) would show.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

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
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> MakeContent(std::size_t size, int kind, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(size);
  static const std::string kText =
      "The vault keeps every file it is given, compressed and sealed under the password. ";
  for (std::size_t i = 0; i < size;) {
    if (kind == 0) {  // text: phrases with varying numbers
      const std::string piece = kText.substr(random() % 40) + std::to_string(random() % 100000) + "\n";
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

struct Corpus {
  fs::path root;
  fs::path source;     // the folder that is encrypted
  fs::path container;  // its container
  fs::path streams;    // plain zlib streams of the same files
  std::uint64_t bytes = 0;

  Corpus() {
    root = fs::temp_directory_path() / ("tarnvault-bench-" + std::to_string(::getpid()));
    source = root / "corpus";
    container = root / "corpus.vqt";
    streams = root / "streams";
    fs::create_directories(source);
    fs::create_directories(streams);
    const char* names[] = {"text.txt", "records.bin", "random.bin"};
    for (int kind = 0; kind < 3; ++kind) {
      const auto content = MakeContent(16 * kMiB, kind, static_cast<std::uint32_t>(kind + 1));
      WriteFile(source / names[kind], content);
      bytes += content.size();
    }
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

// `threads`: 0 for one per processor.
ArchiveResult EncryptFolder(const fs::path& source, const fs::path& output, unsigned threads = 0) {
  Silent events;
  Kzq prefix;
  CSelfExtractor writer(NativeFileSystem(), events);
  writer.SetThreads(threads);
  std::vector<ContainerRecord> records;
  std::u16string failed;
  SystemError error = 0;
  BuildRecordList(NativeFileSystem(), source.u16string(), ListOptions{}, &records, &failed, &error);
  for (const auto& r : records) writer.AddRecord(r);
  writer.SetSourceFolder(source.parent_path().u16string());
  writer.SetPassword(kPassword);
  return writer.CreateOutput(prefix, kContainerPrefixResource, output.u16string(), JobOptions{});
}

ArchiveResult DecryptInto(const fs::path& container, const fs::path& folder) {
  Silent events;
  CSelfExtractor reader(NativeFileSystem(), events);
  reader.SetContainerPath(container.u16string());
  reader.SetPassword(kPassword);
  return reader.ExtractAll(folder.u16string(), JobOptions{});
}

// One zlib stream per file, read and written in the same 4096-byte pieces.
void DeflateFile(const fs::path& in_path, const fs::path& out_path) {
  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  z_stream z{};
  deflateInit(&z, 6);
  std::uint8_t input[4096];
  std::uint8_t output[4096];
  int flush = Z_NO_FLUSH;
  do {
    z.avail_in = static_cast<uInt>(std::fread(input, 1, sizeof input, in));
    z.next_in = input;
    flush = z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = output;
      z.avail_out = sizeof output;
      deflate(&z, flush);
      std::fwrite(output, 1, sizeof output - z.avail_out, out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  std::fclose(in);
  std::fclose(out);
}

void InflateFile(const fs::path& in_path, const fs::path& out_path) {
  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  z_stream z{};
  inflateInit(&z);
  std::uint8_t input[4096];
  std::vector<std::uint8_t> output(64 * 1024);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.avail_in = static_cast<uInt>(std::fread(input, 1, sizeof input, in));
    if (z.avail_in == 0) break;
    z.next_in = input;
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      rc = inflate(&z, Z_NO_FLUSH);
      std::fwrite(output.data(), 1, output.size() - z.avail_out, out);
    } while (z.avail_out == 0 && rc == Z_OK);
  }
  inflateEnd(&z);
  std::fclose(in);
  std::fclose(out);
}

void SetRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(TheCorpus().bytes));
}

// The argument is the number of threads (0: one per processor).
void BM_Encrypt(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    if (EncryptFolder(c.source, c.container, static_cast<unsigned>(state.range(0))) !=
        ArchiveResult::kSuccess) {
      state.SkipWithError("encrypt");
    }
  }
  SetRate(state);
}

void BM_Deflate(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    for (const auto& entry : fs::directory_iterator(c.source)) {
      DeflateFile(entry.path(), c.streams / (entry.path().filename().string() + ".z"));
    }
  }
  SetRate(state);
}

void BM_Decrypt(benchmark::State& state) {
  Corpus& c = TheCorpus();
  if (!fs::exists(c.container)) EncryptFolder(c.source, c.container);
  const fs::path out = c.root / "decrypted";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directory(out);
    state.ResumeTiming();
    if (DecryptInto(c.container, out) != ArchiveResult::kSuccess) state.SkipWithError("decrypt");
  }
  SetRate(state);
}

void BM_Inflate(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const fs::path out = c.root / "inflated";
  fs::create_directories(out);
  for (const auto& entry : fs::directory_iterator(c.source)) {
    DeflateFile(entry.path(), c.streams / (entry.path().filename().string() + ".z"));
  }
  for (auto _ : state) {
    for (const auto& entry : fs::directory_iterator(c.streams)) {
      InflateFile(entry.path(), out / entry.path().stem());
    }
  }
  SetRate(state);
}

BENCHMARK(BM_Encrypt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Peak resident memory, in KiB, of encrypting and decrypting one file of
// `size` bytes with `threads` threads in a child process.
long PeakMemoryFor(std::size_t size, unsigned threads) {
  std::fflush(stdout);  // or the child would print the parent's buffer again
  const pid_t child = ::fork();
  if (child == 0) {
    const fs::path root = fs::temp_directory_path() / ("tarnvault-mem-" + std::to_string(::getpid()));
    fs::create_directories(root / "out");
    {
      std::ofstream file(root / "big.bin", std::ios::binary);
      std::vector<std::uint8_t> block = MakeContent(kMiB, 2, 9);
      for (std::size_t done = 0; done < size; done += block.size()) {
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
      }
    }
    const bool ok = EncryptFolder(root / "big.bin", root / "big.bin.vqt", threads) == ArchiveResult::kSuccess &&
                    DecryptInto(root / "big.bin.vqt", root / "out") == ArchiveResult::kSuccess;
    std::error_code ec;
    fs::remove_all(root, ec);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("  file of %4zu MiB, %2u threads (0: one per processor): peak resident memory %ld KiB%s\n",
                size / kMiB, threads, usage.ru_maxrss, ok ? "" : " (FAILED)");
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// The container's compressed data against one zlib stream per file: the
// cost of compressing large files in blocks.
void PrintSizes() {
  Corpus& c = TheCorpus();
  if (!fs::exists(c.container)) EncryptFolder(c.source, c.container);
  Silent events;
  CSelfExtractor reader(NativeFileSystem(), events);
  if (reader.ReadDirectory(c.container.u16string()) != ArchiveResult::kSuccess) return;
  std::uint64_t packed = 0;
  std::uint64_t single = 0;
  for (const ContainerRecord& record : reader.records()) {
    if (record.kind != RecordKind::kFile) continue;
    packed += record.packed_size;
    const fs::path stream = c.root / "size.z";
    DeflateFile(c.source / std::u16string(record.name), stream);
    single += fs::file_size(stream);
  }
  std::printf("compressed data / one zlib-6 stream per file: %.4f (target at most 1.01)\n",
              static_cast<double>(packed) / static_cast<double>(single));
}

}  // namespace
}  // namespace tarnvault

int main(int argc, char** argv) {
  using tarnvault::TheCorpus;
  benchmark::Initialize(&argc, argv);
  std::printf("AES instructions: %s\n", tarnvault::AesUsesHardware() ? "used" : "not available");
  std::printf("corpus: %.1f MB (text, records, incompressible)\n", static_cast<double>(TheCorpus().bytes) / 1e6);
  tarnvault::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& r = reporter.rates;
  if (r.count("BM_Encrypt/1/real_time") && r.count("BM_Deflate/real_time")) {
    std::printf("encrypt on 1 thread / deflate alone: %.2f (target at least 0.95)\n",
                r["BM_Encrypt/1/real_time"] / r["BM_Deflate/real_time"]);
  }
  if (r.count("BM_Encrypt/0/real_time") && r.count("BM_Deflate/real_time")) {
    std::printf("encrypt on every core / deflate alone: %.2f (target at least 1.7 on 2 cores)\n",
                r["BM_Encrypt/0/real_time"] / r["BM_Deflate/real_time"]);
  }
  tarnvault::PrintSizes();
  if (r.count("BM_Decrypt/real_time") && r.count("BM_Inflate/real_time")) {
    std::printf("decrypt / inflate alone: %.2f (target at least 0.85)\n",
                r["BM_Decrypt/real_time"] / r["BM_Inflate/real_time"]);
  }
  std::printf("peak memory does not grow with the file:\n");
  tarnvault::PeakMemoryFor(4 * tarnvault::kMiB, 0);
  tarnvault::PeakMemoryFor(256 * tarnvault::kMiB, 0);
  tarnvault::PeakMemoryFor(256 * tarnvault::kMiB, 64);
  benchmark::Shutdown();
  return 0;
}
