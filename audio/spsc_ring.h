#pragma once
// A lock-free ring of float samples between exactly one producer thread (the decoder thread)
// and one consumer thread (the device callback). Positions count every sample ever written or
// read, so available = write - read; each side writes only its own position, publishing with
// release and reading the other's with acquire. Neither side ever blocks or allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lm {

class SpscRing {
 public:
  // [control thread, neither side running] Capacity = the smallest power of two not below
  // `samples` (at least 1), zero-filled; both positions 0.
  void init(size_t samples);
  // [control thread, neither side running] Both positions back to 0; the storage stays.
  void reset();

  // [producer] Writes up to `count` samples; returns how many fitted.
  size_t write(const float* samples, size_t count);
  // [consumer] Reads up to `count` samples; returns how many there were.
  size_t read(float* samples, size_t count);

  // [any thread] Samples written and not yet read (a snapshot).
  size_t available() const {
    return size_t(writePos_.load(std::memory_order_acquire) - readPos_.load(std::memory_order_acquire));
  }
  // [any thread]
  size_t capacity() const { return buffer_.size(); }

 private:
  std::vector<float> buffer_;
  uint64_t mask_ = 0;
  alignas(64) std::atomic<uint64_t> writePos_{0};
  alignas(64) std::atomic<uint64_t> readPos_{0};
};

}  // namespace lm
