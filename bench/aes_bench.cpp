// Throughput of the chunk cipher on full 4096-byte chunks, tables against AES
// instructions. The argument "hw" is 0 for the tables and 1 for the
// instructions. The counter "MB" is shown per second: 10^6 bytes of chunk
// data per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "format/aes.h"
#include "format/chunk_cipher.h"

namespace tarnvault {
namespace {

constexpr std::size_t kChunk = 4096;
constexpr char kPassword[] = "correct horse battery staple, forty chars";  // 3 slices

// Selects the implementation for one benchmark run; false when it is missing.
bool Select(benchmark::State& state) {
  const bool hardware = state.range(0) != 0;
  AesSelectHardware(hardware);
  if (AesUsesHardware() != hardware) {
    state.SkipWithError("no AES instructions on this processor");
    return false;
  }
  return true;
}

void ReportRate(benchmark::State& state, std::size_t bytes_per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes_per_iteration));
  state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes_per_iteration) / 1e6,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

void LoadPassword(ChunkCipher& cipher) {
  cipher.SetKey(reinterpret_cast<const std::uint8_t*>(kPassword), sizeof kPassword - 1);
}

void BM_EncryptChunk(benchmark::State& state) {
  if (!Select(state)) return;
  ChunkCipher cipher;
  LoadPassword(cipher);
  std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  for (auto _ : state) {
    cipher.EncryptChunk(chunk.data(), static_cast<long>(chunk.size()));
    benchmark::DoNotOptimize(chunk.data());
    benchmark::ClobberMemory();
  }
  ReportRate(state, kChunk);
}
BENCHMARK(BM_EncryptChunk)->ArgName("hw")->Arg(0)->Arg(1);

void BM_DecryptChunk(benchmark::State& state) {
  if (!Select(state)) return;
  ChunkCipher cipher;
  LoadPassword(cipher);
  std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  for (auto _ : state) {
    cipher.DecryptChunk(chunk.data(), static_cast<long>(chunk.size()));
    benchmark::DoNotOptimize(chunk.data());
    benchmark::ClobberMemory();
  }
  ReportRate(state, kChunk);
}
BENCHMARK(BM_DecryptChunk)->ArgName("hw")->Arg(0)->Arg(1);

// The cost that SetKey pays once per payload instead of once per chunk.
void BM_SetKey(benchmark::State& state) {
  if (!Select(state)) return;
  ChunkCipher cipher;
  for (auto _ : state) {
    LoadPassword(cipher);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetKey)->ArgName("hw")->Arg(0);

// The free function expands the key on every call, as settings files use it.
void BM_AesEncryptBufferPerCall(benchmark::State& state) {
  if (!Select(state)) return;
  const std::uint8_t key[kAesKeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<std::uint8_t> chunk(kChunk, 0x5A);
  for (auto _ : state) {
    AesEncryptBuffer(chunk.data(), chunk.size(), key, chunk.data(), nullptr);
    benchmark::ClobberMemory();
  }
  ReportRate(state, kChunk);
}
BENCHMARK(BM_AesEncryptBufferPerCall)->ArgName("hw")->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarnvault

BENCHMARK_MAIN();
