// The consumer thread allocates nothing while it handles blocks, whether it processes them or
// lets them pass a busy engine: global operator new is counted while blocks flow.
#include <gtest/gtest.h>

#include "tests/link/fx_consumer_fixture.h"
#include "tests/support/allocation_counter.h"

namespace lm::test {
namespace {

TEST_F(FxConsumerTest, HandlingBlocksAllocatesNothing) {
  auto consumer = attach();
  submit(4);  // the engine's and the plugin's first calls behind it
  gAllocations = 0;
  gCounting = true;
  for (int round = 0; round < 50; ++round) {
    if (round % 5 == 2) {
      std::lock_guard busy(engineLock);
      submit(3);
    } else {
      submit(4);
    }
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0u);
  EXPECT_EQ(firstSampleOf(producer->header->written.load() - 1), 0.5f);
}

}  // namespace
}  // namespace lm::test
