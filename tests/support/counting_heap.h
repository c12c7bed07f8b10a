// Counts what the program holds through operator new, for tests and fuzz
// targets that bound memory. Linking counting_heap.cpp into a program
// replaces its global operator new and delete (the over-aligned forms
// aside); link it into nothing else.
#pragma once

#include <cstddef>

namespace tarnvault::testing {

// Bytes allocated through operator new and not yet released.
std::size_t HeapInUse();
// The most HeapInUse has been since the last ResetHeapPeak.
std::size_t HeapPeak();
void ResetHeapPeak();

// While set, an allocation that would take HeapInUse past `bytes` fails as
// if memory had run out (std::bad_alloc, or null from the nothrow forms).
// 0: no limit.
void SetHeapLimit(std::size_t bytes);

}  // namespace tarnvault::testing
