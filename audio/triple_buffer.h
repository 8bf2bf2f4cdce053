#pragma once
// Hands the newest value of a record from one writer thread to one reader thread without a
// lock: three slots, the writer's, the reader's and a middle one swapped atomically. The
// writer fills its slot and exchanges it with the middle, marked fresh; the reader exchanges
// its slot with the middle only when that is fresh. The newest value always wins; values
// the reader did not take in time are skipped. Neither side blocks, allocates or copies more
// than one record.

#include <atomic>
#include <cstdint>

namespace lm {

template <typename T>
class TripleBuffer {
 public:
  // [writer thread] The slot to fill before publish().
  T& writeSlot() { return slots_[writer_]; }
  // [writer thread] Makes the write slot the newest value.
  void publish() { writer_ = middle_.exchange(uint8_t(writer_ | kFresh), std::memory_order_acq_rel) & kIndex; }

  // [reader thread] Takes the newest value if one was published since the last take.
  bool takeFresh() {
    if (!(middle_.load(std::memory_order_relaxed) & kFresh)) return false;
    reader_ = middle_.exchange(reader_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  // [reader thread] The value taken last (a default T before the first).
  const T& current() const { return slots_[reader_]; }

  // [while neither side runs] Every slot back to a default T, nothing fresh.
  void reset() {
    for (T& slot : slots_) slot = T{};
    writer_ = 0;
    reader_ = 1;
    middle_.store(2, std::memory_order_relaxed);
  }

 private:
  static constexpr uint8_t kFresh = 4;
  static constexpr uint8_t kIndex = 3;

  T slots_[3]{};
  uint8_t writer_ = 0;
  uint8_t reader_ = 1;
  std::atomic<uint8_t> middle_{2};
};

}  // namespace lm
