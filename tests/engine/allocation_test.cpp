// Steady-state processing must not allocate: global operator new is counted while the engine
// runs blocks through every kind of chain.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "tests/support/allocation_counter.h"

namespace lm::test {
namespace {

// Six chains over 20 channels cover plain gain, latency, a bypassed insert, an insert whose plugin
// is missing, decoders with out-channel orders, kept inputs, mix sources and an input order.
class SteadyState : public EngineTest {
 protected:
  static constexpr uint32_t kChannels = 20;

  void SetUp() override {
    host.add("gain", {.gain = 0.9f});
    host.add("slow", {.latency = 32});
    host.add("slower", {.gain = 1.1f, .latency = 48});
    host.add("surround", {.decoderOutputs = 6});
    host.add("stereo", {.latency = 8, .decoderOutputs = 2});
    // Blocks are processed in sub-blocks of 256 frames.
    prepare(kChannels, 256);

    set({.key = 0, .channels = {0, 1},
         .inserts = {slot("a", "gain"), slot("b", "slow"), slot("c", "slower", true), slot("d", "missing"),
                     slot("e", "gain")},
         .inOrder = {{1, 0}}});
    set({.key = 0x10000, .channels = {2, 3, 4, 5}, .inserts = {slot("a", "gain"), slot("b", "slow")},
         .layout = "foa", .fuma = true});
    set({.key = 6, .channels = {6, 7}, .inserts = {slot("a", "surround"), slot("b", "gain")},
         .outChannels = {8, 9, 10, 11}, .outLayout = "5.1", .outOrder = {{5, 4, 3, 2, 1, 0}}});
    set({.key = 0x18000, .channels = {15, 16}, .inserts = {slot("a", "stereo")}, .outChannels = {17, 18},
         .outLayout = "stereo", .keepInputs = true});
    set({.key = 0x20000, .channels = {12, 13}, .inserts = {slot("a", "slower")}, .mixFrom = {{0, 1, 6, 14}}});
    set({.key = 0x40000000, .channels = {0, 1}, .inserts = {slot("a", "gain")}});
    // A nonzero total latency confirms that delay lines are in use during the counted blocks.
    ASSERT_GT(engine.latency(), 0u);

    // mixParams holds nine floats per channel; only the first three of each group are set.
    for (uint32_t c = 0; c < kChannels; ++c) {
      mixParams[9 * c] = 1.0f;
      mixParams[9 * c + 1] = 0.5f;
      mixParams[9 * c + 2] = 0.25f;
    }
  }

  // One block with moving input gains and sends; only the processing itself is counted.
  void block(uint32_t index) {
    const bool odd = index % 2 != 0;
    // The gains alternate between blocks. Counting starts after these calls, so the temporary
    // vectors built here are not counted.
    engine.setChainInputGains(0, odd ? std::vector<float>{0.5f, 0.8f} : std::vector<float>{1.0f, 0.3f});
    engine.setChainInputGains(0x10000, odd ? std::vector<float>{1, 1, 1, 1} : std::vector<float>{2, 1, 1, 1});
    for (uint32_t c = 0; c < kChannels; ++c) mixParams[9 * c] = odd ? 0.2f : 1.0f;
    // The buffer is refilled with the pattern (i·7 mod 13)/13 before every block, so each block
    // sees the same input.
    for (size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = static_cast<float>((i * 7) % 13) / 13.0f;

    gCounting = true;
    // The block start is index × 600 frames, matching the 600-frame block.
    engine.process(audio.samples.data(), kChannels, audio.frames, index * 600.0, mixParams.data());
    gCounting = false;
  }

  Block audio{kChannels, 600};  // split into sub-blocks of 256
  std::vector<float> mixParams = std::vector<float>(9 * kChannels, 0.0f);
};

TEST_F(SteadyState, ProcessingAllocatesNothingAfterWarmUp) {
  // Three warm-up blocks run uncounted, then twenty blocks are counted.
  for (uint32_t i = 0; i < 3; ++i) block(i);
  gAllocations = 0;
  for (uint32_t i = 3; i < 23; ++i) block(i);
  EXPECT_EQ(gAllocations.load(), 0u);
  // The slow plugin must really have been called, so a zero count cannot come from processing
  // being skipped.
  EXPECT_GT(host.live("slow")->calls(), 0u);
}

// A plugin reporting a longer latency while streaming lengthens delay lines in the next
// block, inside the room they keep for that.
TEST_F(SteadyState, LatencyRiseAllocatesNothing) {
  for (uint32_t i = 0; i < 3; ++i) block(i);
  // The latency rise is kDelayHeadroom, the room the delay lines are expected to keep for it.
  host.live("slow")->changeLatency(kDelayHeadroom);
  gAllocations = 0;
  for (uint32_t i = 3; i < 5; ++i) block(i);
  EXPECT_EQ(gAllocations.load(), 0u);
  EXPECT_TRUE(engine.takeLatencyChanged());
  EXPECT_GE(engine.latency(), kDelayHeadroom);
}

// A check that the counter sees an allocation made while counting is on, so the zero counts above
// mean something.
TEST_F(SteadyState, CountingSeesAllocations) {
  gCounting = true;
  auto* probe = new std::vector<float>(16);
  gCounting = false;
  delete probe;
  EXPECT_GE(gAllocations.load(), 1u);
}

}  // namespace
}  // namespace lm::test
