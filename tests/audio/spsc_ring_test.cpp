// The sample ring: capacities, a writer that meets a full ring, and reads that wrap.
#include "audio/spsc_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace lm::test {
namespace {

TEST(SpscRing, CapacityIsThePowerOfTwoAtOrAboveTheRequest) {
  struct Case {
    size_t request, capacity;
  } cases[] = {{1000, 1024}, {1024, 1024}, {1025, 2048}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    SpscRing ring;
    ring.init(c.request);
    EXPECT_EQ(ring.capacity(), c.capacity) << c.request;
  }
}

TEST(SpscRing, AWriteTakesWhatFitsAndReadsWrapInOrder) {
  SpscRing ring;
  ring.init(8);
  std::vector<float> in(12);
  std::iota(in.begin(), in.end(), 1.0f);
  EXPECT_EQ(ring.write(in.data(), 6), 6u);
  float out[12] = {};
  EXPECT_EQ(ring.read(out, 5), 5u);
  EXPECT_EQ(ring.write(in.data() + 6, 6), 6u);  // crosses the end of the storage
  EXPECT_EQ(ring.write(in.data(), 12), 1u);     // one place left
  EXPECT_EQ(ring.available(), 8u);
  EXPECT_EQ(ring.read(out, 12), 8u);
  EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{6, 7, 8, 9, 10, 11, 12, 1}));
  EXPECT_EQ(ring.read(out, 1), 0u);
}

// One producer and one consumer on their own threads see every sample once, in order.
TEST(SpscRing, AProducerAndAConsumerThreadAgreeOnEverySample) {
  SpscRing ring;
  ring.init(1024);
  constexpr size_t kTotal = 200000;
  std::thread producer([&] {
    std::vector<float> chunk(37);
    for (size_t next = 0; next < kTotal;) {
      const size_t n = std::min(chunk.size(), kTotal - next);
      for (size_t i = 0; i < n; ++i) chunk[i] = float(next + i);
      size_t written = 0;
      while (written < n) written += ring.write(chunk.data() + written, n - written);
      next += n;
    }
  });
  std::vector<float> chunk(29);
  size_t expected = 0;
  while (expected < kTotal) {
    const size_t n = ring.read(chunk.data(), chunk.size());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(chunk[i], float(expected++));
  }
  producer.join();
}

}  // namespace
}  // namespace lm::test
