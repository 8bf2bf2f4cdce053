// The consumer thread of the shared-memory link, with the test as the producer: blocks run
// through the engine in place, never waiting for it, and the ring always moves on.
#include "link/fx_consumer.h"

#include <gtest/gtest.h>

#include "tests/link/fx_consumer_fixture.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

TEST_F(FxConsumerTest, BlocksAreProcessedInPlaceAndTheLatencyPublished) {
  auto consumer = attach();
  // Running from the start: a producer told of the attach may start a stream at once.
  EXPECT_EQ(producer->header->running.load(), 1u);
  host.live("double")->changeLatency(32);
  submit(4);
  submit(2);  // the ring wraps
  EXPECT_EQ(producer->header->latency.load(), 32u);
  EXPECT_EQ(firstSampleOf(5), 0.5f);
  consumer.reset();
  EXPECT_EQ(producer->header->running.load(), 0u);  // detaching returned after the loop ended
}

TEST_F(FxConsumerTest, ABusyEngineLetsBlocksPassUnprocessed) {
  auto consumer = attach();
  {
    std::lock_guard busy(engineLock);  // a command loading plugins, say
    submit(3);
  }
  EXPECT_EQ(firstSampleOf(2), 0.25f);
  submit(1);
  EXPECT_EQ(firstSampleOf(3), 0.5f);
}

TEST_F(FxConsumerTest, BlocksOfAnotherChannelCountPassUnprocessedAndCountersMoveOn) {
  auto consumer = attach();
  prepare(3, kFrames);
  submit(2);
  EXPECT_EQ(firstSampleOf(1), 0.25f);
}

// A region detached before is marked stopped; attaching again must run, not end at once.
TEST_F(FxConsumerTest, ARegionCanBeAttachedAgainAfterADetach) {
  attach().reset();
  auto again = attach();
  ASSERT_TRUE(eventually([&] { return producer->header->running.load() == 1; }));
  submit(1);
  EXPECT_EQ(firstSampleOf(0), 0.5f);
}

}  // namespace
}  // namespace lm::test
