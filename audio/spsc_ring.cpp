/*
 * Moves samples through the ring: each side loads the other's position with acquire, clamps the
 * count to free space or waiting samples, copies up to two pieces split at the storage's end, then
 * publishes its own position with release.
 */
#include "audio/spsc_ring.h"

#include <algorithm>
#include <cstring>

namespace lm {

void SpscRing::init(size_t samples) {
  // A power of two lets mask_ turn a position into an index; 5 samples give capacity 8, mask 7.
  size_t capacity = 1;
  while (capacity < samples) capacity <<= 1;
  buffer_.assign(capacity, 0.0f);
  mask_ = capacity - 1;
  reset();
}

void SpscRing::reset() {
  writePos_.store(0, std::memory_order_relaxed);
  readPos_.store(0, std::memory_order_relaxed);
}

size_t SpscRing::write(const float* samples, size_t count) {
  const uint64_t r = readPos_.load(std::memory_order_acquire);
  const uint64_t w = writePos_.load(std::memory_order_relaxed);
  const size_t k = std::min(count, size_t(buffer_.size() - (w - r)));
  const size_t start = size_t(w & mask_);
  const size_t first = std::min(k, buffer_.size() - start);
  std::memcpy(buffer_.data() + start, samples, first * sizeof(float));
  // Example: capacity 8, start 6 and k 4 copy 2 samples at the end above, then 2 here at the
  // front; with no wrap this copies zero bytes.
  std::memcpy(buffer_.data(), samples + first, (k - first) * sizeof(float));
  writePos_.store(w + k, std::memory_order_release);
  return k;
}

size_t SpscRing::read(float* samples, size_t count) {
  const uint64_t w = writePos_.load(std::memory_order_acquire);
  const uint64_t r = readPos_.load(std::memory_order_relaxed);
  const size_t k = std::min(count, size_t(w - r));
  const size_t start = size_t(r & mask_);
  const size_t first = std::min(k, buffer_.size() - start);
  std::memcpy(samples, buffer_.data() + start, first * sizeof(float));
  std::memcpy(samples + first, buffer_.data(), (k - first) * sizeof(float));
  readPos_.store(r + k, std::memory_order_release);
  return k;
}

}  // namespace lm
