#pragma once
// Counts calls of the global operator new while gCounting is set, for tests that promise a
// path allocates nothing. It replaces the global allocation operators, so a test program
// includes it in exactly one source file and has its executable to itself (built with
// -Wno-mismatched-new-delete: GCC takes the malloc/free pairs for mismatched new/delete).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

inline std::atomic<bool> gCounting{false};
inline std::atomic<size_t> gAllocations{0};

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
