// The consumer thread of the FX link, with the test as the producer: blocks run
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

// A producer that claims more blocks than the ring holds has a broken counter (a garbage
// 2^64 - 1 would keep the realtime thread busy for ever): nothing more is consumed, the loop
// ends and says why. A ring's worth ahead is still a producer keeping to the rules.
TEST_F(FxConsumerTest, AProducerMoreThanARingAheadIsReportedAndNotConsumed) {
  const uint64_t claims[] = {4 + 5, UINT64_MAX};  // 4 blocks consumed, a ring of 4
  for (const uint64_t written : claims) {
    auto consumer = attach();
    submit(4);  // a full ring is fine
    producer->header->written.store(written, std::memory_order_release);
    producer->post();
    ASSERT_TRUE(eventually([&] { return producer->header->running.load() == 0; })) << written;
    EXPECT_EQ(producer->header->consumed.load(), 4u) << written;
    EXPECT_EQ(reportedFailures(),
              std::vector<std::string>{"The playback engine submitted more blocks than the FX link's region holds"});
    consumer.reset();
    failures.clear();
    producer->header->written.store(0);
    producer->header->consumed.store(0);
  }
}

// The producer truncates the region while the consumer waits: the next wake-up finds zeros,
// stops the loop and reports it, and the consumer can still be detached.
TEST_F(FxConsumerTest, ARegionCutShortStopsTheLoopWithAReport) {
  auto consumer = attach();
  submit(1);
  ASSERT_TRUE(truncateRegion(name, 0));
  producer->post();
  ASSERT_TRUE(eventually([&] { return !reportedFailures().empty(); }));
  EXPECT_EQ(reportedFailures(), std::vector<std::string>{"The playback engine cut the FX link's region short"});
  consumer.reset();
}

}  // namespace
}  // namespace lm::test
