// The consumer thread of the shared-memory link, with the test as the producer: blocks run
// through the engine in place, never waiting for it, and the ring always moves on.
#include "link/fx_consumer.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "tests/link/region_names.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

constexpr uint32_t kFrames = 64;

class FxConsumerTest : public EngineTest {
 protected:
  void SetUp() override {
    host.add("double", FakeConfig{.gain = 2.0f});
    prepare(2, kFrames);
    set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "double")}});
    std::string error;
    producer = FxRegion::create(name_, 2, kFrames, 4, error);
    ASSERT_TRUE(producer) << error;
  }
  std::unique_ptr<FxConsumer> attach() {
    std::string error;
    auto region = FxRegion::open(name_, error);
    EXPECT_TRUE(region) << error;
    return std::make_unique<FxConsumer>(std::move(region), 48000, engine, engineLock);
  }
  // Writes `count` blocks (at most the slot count) of constant 0.25 and waits until the
  // consumer has handled them.
  void submit(uint64_t count) {
    const uint64_t first = producer->header->written.load();
    for (uint64_t block = first; block < first + count; ++block) {
      FxSlot slot = producer->slot(block);
      *slot.position = double(block * kFrames);
      std::fill(slot.samples, slot.samples + 2 * kFrames, 0.25f);
      producer->header->written.store(block + 1, std::memory_order_release);
    }
    producer->post();
    ASSERT_TRUE(eventually([&] { return producer->header->consumed.load() == first + count; }));
  }
  float firstSampleOf(uint64_t block) { return producer->slot(block).samples[0]; }

  std::mutex engineLock;
  std::unique_ptr<FxRegion> producer;

 private:
  std::string name_ = uniqueRegionName();
};

TEST_F(FxConsumerTest, BlocksAreProcessedInPlaceAndTheLatencyPublished) {
  auto consumer = attach();
  ASSERT_TRUE(eventually([&] { return producer->header->running.load() == 1; }));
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
