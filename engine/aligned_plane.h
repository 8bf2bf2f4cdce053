#pragma once
// Work planes start on a cache line: the vectorised copies between blocks and planes then
// never split a load or store across two lines.

#include <cstddef>
#include <new>
#include <vector>

namespace lm {

template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};

  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
  void deallocate(T* pointer, size_t) { ::operator delete(pointer, kAlignment); }

  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};

using AlignedPlane = std::vector<float, CacheLineAllocator<float>>;

}  // namespace lm
