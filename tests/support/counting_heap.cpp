/*
 * Replaces global operator new and delete with a malloc-based heap that counts live bytes and
 * their peak in atomics and can refuse allocations past a limit. Every new form goes through
 * Allocate, the throwing ones turning its null into std::bad_alloc. Every delete form goes through
 * Release, which learns the size from a header stored just before the block, so sized deletes
 * ignore the size they are given.
 */
#include "support/counting_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tarnvault::testing {
namespace {

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_limit{0};

// Each block starts with its size, in a header as large as malloc's
// alignment, so that the block after it keeps that alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
  const std::size_t limit = g_limit.load();
  // Reserves the bytes before malloc, so concurrent allocations are checked against the limit
  // together; each failure below takes them back. With limit 100, 90 in use and size 16, now is
  // 106 and the call fails, leaving 90.
  const std::size_t now = g_in_use.fetch_add(size) + size;
  if (limit != 0 && now > limit) {
    g_in_use.fetch_sub(size);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    g_in_use.fetch_sub(size);
    return nullptr;
  }
  std::size_t peak = g_peak.load();
  // On failure compare_exchange_weak reloads peak, so the loop ends once peak is at least now or
  // now has been stored.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kHeader;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  // Steps back over the header written by Allocate; only pointers it returned may come here.
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  g_in_use.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* pointer = Allocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

std::size_t HeapInUse() { return g_in_use.load(); }
std::size_t HeapPeak() { return g_peak.load(); }
// The peak restarts from what is held now, not from zero.
void ResetHeapPeak() { g_peak.store(g_in_use.load()); }
void SetHeapLimit(std::size_t bytes) { g_limit.store(bytes); }

}  // namespace tarnvault::testing

using tarnvault::testing::Allocate;
using tarnvault::testing::AllocateOrThrow;
using tarnvault::testing::Release;

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
