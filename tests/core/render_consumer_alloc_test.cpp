// The render region's thread allocates nothing while blocks stream through it: global operator
// new is counted while a client keeps the ring full and waits for each block in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/render_consumer.h"
#include "tests/support/allocation_counter.h"

namespace lm {
namespace {

constexpr uint32_t kFrames = 256;
constexpr uint32_t kSlots = 4;

TEST(RenderConsumerAllocation, RenderingBlocksAllocatesNothing) {
  const std::string name = "/lmfx-test-" + std::to_string(getpid()) + "-alloc";
  std::string error;
  auto client = FxRegion::create(name, 2, kFrames, kSlots, error, RegionKind::kRender);
  ASSERT_TRUE(client) << error;
  auto served = FxRegion::open(name, error, RegionKind::kRender);
  ASSERT_TRUE(served) << error;
  auto halve = [](float* samples, uint32_t frames, double) {
    for (uint32_t i = 0; i < 2 * frames; ++i) samples[i] *= 0.5f;
    return uint32_t{7};
  };
  RenderConsumer consumer(std::move(served), halve);

  uint64_t submitted = 0;
  auto renderBlocks = [&](uint64_t count) {
    for (uint64_t block = submitted; block < submitted + count; ++block) {
      for (uint64_t next = std::max(block, client->header->written.load()); next < submitted + count &&
                                                                           next - block < kSlots; ++next) {
        FxSlot slot = client->slot(next);
        std::fill(slot.samples, slot.samples + 2 * kFrames, 1.0f);
        *slot.frames = 0;
        client->header->written.store(next + 1, std::memory_order_release);
        client->post();
      }
      while (client->header->consumed.load(std::memory_order_acquire) <= block) ASSERT_TRUE(client->waitReply(60000));
      ASSERT_EQ(client->slot(block).samples[2 * kFrames - 1], 0.5f);
    }
    submitted += count;
  };
  renderBlocks(8);  // the thread's first rounds behind it
  gAllocations = 0;
  gCounting = true;
  renderBlocks(200);
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0u);
  EXPECT_EQ(client->header->latency.load(), 7u);
}

}  // namespace
}  // namespace lm
