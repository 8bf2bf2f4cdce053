#pragma once
// The consumer thread of the FX link with the test as the producer: an engine over
// a fake plugin that doubles, prepared for stereo 64-frame blocks, and a region of 4 slots.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/fx_consumer.h"
#include "tests/engine/engine_fixture.h"
#include "tests/link/region_names.h"

namespace lm::test {

inline constexpr uint32_t kFrames = 64;

class FxConsumerTest : public EngineTest {
 protected:
  void SetUp() override {
    host.add("double", FakeConfig{.gain = 2.0f});
    prepare(2, kFrames);
    set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "double")}});
    std::string error;
    producer = FxRegion::create(name, 2, kFrames, 4, error);
    ASSERT_TRUE(producer) << error;
  }
  std::unique_ptr<FxConsumer> attach() {
    std::string error;
    auto region = FxRegion::open(name, error);
    EXPECT_TRUE(region) << error;
    auto report = [this](const std::string& reason) {
      std::lock_guard lock(failureLock);
      failures.push_back(reason);
    };
    return std::make_unique<FxConsumer>(std::move(region), 48000, engine, engineLock, report);
  }
  // Writes `count` blocks (at most the slot count) of constant 0.25 and waits until the
  // consumer has handled them (allocating nothing itself, for the allocation test).
  void submit(uint64_t count) {
    const uint64_t first = producer->header->written.load();
    for (uint64_t block = first; block < first + count; ++block) {
      FxSlot slot = producer->slot(block);
      *slot.position = double(block * kFrames);
      std::fill(slot.samples, slot.samples + 2 * kFrames, 0.25f);
      producer->header->written.store(block + 1, std::memory_order_release);
    }
    producer->post();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (producer->header->consumed.load() != first + count && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(producer->header->consumed.load(), first + count);
  }
  float firstSampleOf(uint64_t block) { return producer->slot(block).samples[0]; }

  // Why the consumer stopped for a broken producer, in order.
  std::vector<std::string> reportedFailures() {
    std::lock_guard lock(failureLock);
    return failures;
  }

  std::mutex engineLock;
  std::unique_ptr<FxRegion> producer;
  std::mutex failureLock;
  std::vector<std::string> failures;

  const std::string name = uniqueRegionName();
};

}  // namespace lm::test
