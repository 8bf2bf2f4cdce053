// The callback's way through the FX link, period by period, with the test as the plugin
// host: it halves the blocks it processes and publishes a latency. Arming, the latency
// dropped at the start, late blocks played from their unprocessed copy, the wait before the
// first frame, the tail flushed at the end, a host given up on, and a detach.
#include "audio/fx_client.h"

#include <gtest/gtest.h>

#include "tests/audio/fx_link_fixture.h"

namespace lm::test {
namespace {

// Sample i of a stereo ramp stream as played: frame i / 2, channel i % 2.
float rampSample(size_t i) { return ramp(uint32_t(i / 2), uint32_t(i % 2)); }

TEST_F(FxPlaybackTest, ProcessedBlocksPlayInOrderWithTheHostLatencyDropped) {
  startLinked();
  feed(8000, ramp);
  const std::vector<float> played = play(40, [&](int) { hostProcesses(100); });
  ASSERT_GT(played.size(), 2u * 4000);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], 0.5f * rampSample(i + 2 * 100)) << i;
  EXPECT_EQ(stream.fx->latency.load(), 100u);
  EXPECT_EQ(stream.primedAt.load(), 0);
}

// The host skips its turns now and then: the blocks it has not processed when they are due
// play as they were submitted and count as xruns, the others play processed, all in order.
TEST_F(FxPlaybackTest, LateBlocksPlayTheirUnprocessedCopyAndCount) {
  startLinked();
  feed(8000, ramp);
  const uint32_t xruns = stream.xruns.load();
  const std::vector<float> played = play(40, [&](int p) {
    if (p < 10 || p > 14) hostProcesses();
  });
  ASSERT_EQ(played.size(), 2u * kFxPeriod * 39);
  uint32_t dry = 0;
  for (size_t block = 0; block < played.size() / (2 * kFxBlockFrames); ++block) {
    const size_t first = block * 2 * kFxBlockFrames;
    const bool late = played[first] == rampSample(first) && rampSample(first) != 0;
    dry += late;
    for (size_t i = first; i < first + 2 * kFxBlockFrames; ++i)
      ASSERT_EQ(played[i], late ? rampSample(i) : 0.5f * rampSample(i)) << "block " << block;
  }
  EXPECT_GT(dry, 0u);
  EXPECT_EQ(stream.xruns.load(), xruns + dry);
  EXPECT_TRUE(stream.fx->active.load());
}

// Nothing is heard before the host's first block, however long it takes, up to 400 blocks.
TEST_F(FxPlaybackTest, PlaybackWaitsForTheFirstProcessedBlock) {
  startLinked();
  feed(8000, ramp);
  const uint32_t xruns = stream.xruns.load();
  EXPECT_TRUE(play(150, [](int) {}).empty());
  EXPECT_EQ(stream.state.load(), kRunning);
  EXPECT_EQ(stream.xruns.load(), xruns);
  const std::vector<float> played = play(4, [&](int) { hostProcesses(); });
  ASSERT_EQ(played.size(), 2u * kFxPeriod * 4);
  EXPECT_EQ(played[0], 0.5f * rampSample(0));
}

// After the file, silence goes through until the latency's tail is out: the last frame of
// the file is heard, and the stream ends once the tail has played. A latency that grows
// mid-stream needs the longer tail; one that shrinks keeps the one the stream is aligned to.
TEST_F(FxPlaybackTest, TheLatencyTailIsFlushedBeforeTheStreamEnds) {
  struct Case {
    uint32_t frames, latency, laterLatency;  // the host reports laterLatency from period 10 on
  } cases[] = {{1000, 256, 256}, {10, 0, 0}, {64, 0, 0}, {3000, 1000, 1000}, {3000, 64, 320}, {3000, 320, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, latency " + std::to_string(c.latency) + " then " +
                 std::to_string(c.laterLatency));
    startLinked();
    fed = 0;
    feed(c.frames, ramp);
    stream.decoderDone.store(true);
    const std::vector<float> played = play(60, [&](int p) { hostProcesses(p < 10 ? c.latency : c.laterLatency); });
    EXPECT_EQ(stream.state.load(), kEnded);
    EXPECT_TRUE(stream.endedPending.load());
    const uint32_t tail = std::max(c.latency, c.laterLatency);
    const uint64_t submitted = region->header->written.load() * kFxBlockFrames;
    EXPECT_GE(submitted, c.frames + tail);
    EXPECT_LE(submitted, c.frames + tail + kFxBlockFrames);
    ASSERT_EQ(played.size(), 2 * (submitted - c.latency));
    for (size_t i = 0; i < played.size(); ++i)
      ASSERT_EQ(played[i], i / 2 + c.latency < c.frames ? 0.5f * rampSample(i + 2 * c.latency) : 0.0f) << i;
  }
}

// A host that stops taking blocks holds every slot after a while: the blocks in flight play
// unprocessed, then the stream goes on straight from the ring, without a gap.
TEST_F(FxPlaybackTest, AHostThatStopsIsAbandonedAndTheStreamGoesOnUnprocessed) {
  startLinked();
  feed(20000, ramp);
  stream.decoderDone.store(true);
  const uint32_t xruns = stream.xruns.load();
  const std::vector<float> played = play(200, [&](int p) {
    if (p < 10) hostProcesses();
  });
  EXPECT_TRUE(stream.fx->stalled.load());
  EXPECT_FALSE(stream.fx->active.load());
  EXPECT_EQ(stream.state.load(), kEnded);
  ASSERT_EQ(played.size(), 2u * 20000);
  size_t firstDry = 0;
  while (played[firstDry] == 0.5f * rampSample(firstDry)) ++firstDry;
  EXPECT_GT(firstDry, 0u);
  for (size_t i = firstDry; i < played.size(); ++i) ASSERT_EQ(played[i], rampSample(i)) << i;
  EXPECT_GT(stream.xruns.load(), xruns);
}

// A host that processes every block, but only after it was due, is given up on after 400.
TEST_F(FxPlaybackTest, FourHundredLateBlocksInARowAbandonTheLink) {
  startLinked();
  const uint32_t xruns = stream.xruns.load();
  const std::vector<float> played = play(260, [&](int p) {
    keepFed();
    if (p < 2) return hostProcesses();
    region->header->consumed.store(stream.fx->read);  // the blocks already played, processed too late
  });
  EXPECT_TRUE(stream.fx->stalled.load());
  EXPECT_FALSE(stream.fx->active.load());
  EXPECT_EQ(stream.xruns.load(), xruns + 400);
  ASSERT_EQ(played.size(), 2u * kFxPeriod * 259);
  EXPECT_EQ(played[0], 0.5f * rampSample(0));
  for (size_t i = 2 * kFxPeriod; i < played.size(); ++i) ASSERT_EQ(played[i], rampSample(i)) << i;
}

// A host that never processes anything: after 400 blocks' worth of waiting the stream starts
// unprocessed from its first frame.
TEST_F(FxPlaybackTest, AHostThatNeverAnswersIsAbandonedBeforeTheFirstFrame) {
  startLinked();
  const std::vector<float> played = play(240, [&](int) { keepFed(); });
  EXPECT_TRUE(stream.fx->stalled.load());
  EXPECT_FALSE(stream.fx->active.load());
  ASSERT_EQ(played.size(), 2u * kFxPeriod * (240 - 199));  // 2 blocks' wait a period
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], rampSample(i)) << i;
}

// After "fxDetach" the stream plays straight from the ring, past the blocks that were in
// flight.
TEST_F(FxPlaybackTest, ADetachedStreamGoesOnFromTheRing) {
  startLinked();
  feed(8000, ramp);
  play(6, [&](int) { hostProcesses(); });
  stream.detachFx();
  const uint64_t resume = stream.fx->written * kFxBlockFrames;
  const std::vector<float> played = play(2, [&](int) { hostProcesses(); });
  ASSERT_EQ(played.size(), 2u * 2 * kFxPeriod);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], rampSample(i + 2 * resume)) << i;
  EXPECT_EQ(region->header->written.load(), resume / kFxBlockFrames);
}

// A new region replaces the one a linked stream goes through: the stream is stopped first,
// so the callback never reaches into the region that is gone.
TEST_F(FxPlaybackTest, ANewRegionStopsTheLinkedStreamFirst) {
  startLinked();
  feed(8000, ramp);
  play(6, [&](int) { hostProcesses(); });
  std::string name, err;
  ASSERT_TRUE(link.create(2, name, err)) << err;
  EXPECT_EQ(stream.state.load(), kIdle);
  EXPECT_EQ(stream.fx, nullptr);
  for (float v : period(kFxPeriod)) ASSERT_EQ(v, 0.0f);
}

// Each linked stream gets a client of its own: after a stream whose host latched a latency
// and was then given up on, the next one plays processed again from its first frame, with
// the new host latency and nothing of the last one's blocks.
TEST_F(FxPlaybackTest, ANewLinkedStreamKeepsNothingOfTheLastOnesClient) {
  startLinked();
  play(240, [&](int p) {
    keepFed();
    if (p < 2) hostProcesses(100);
  });
  ASSERT_TRUE(stream.fx->stalled.load());
  ASSERT_TRUE(stream.fx->latched.load());

  startLinked();
  fed = 0;
  feed(8000, ramp);
  const uint32_t xruns = stream.xruns.load();
  const std::vector<float> played = play(10, [&](int) { hostProcesses(0); });
  ASSERT_EQ(played.size(), 2u * kFxPeriod * 9);  // the first period submits and waits
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], 0.5f * rampSample(i)) << i;
  EXPECT_FALSE(stream.fx->stalled.load());
  EXPECT_TRUE(stream.fx->active.load());
  EXPECT_EQ(stream.fx->latency.load(), 0u);
  EXPECT_EQ(stream.xruns.load(), xruns);
}

// Each slot carries its timeline position and the mixer's gain target and FX coefficients
// per lane; a mono file on two lanes has a silent second lane.
TEST_F(FxPlaybackTest, SlotsCarryPositionAndMixParameters) {
  start(2, 1, 2, 0);
  stream.periodFrames = kFxPeriod;
  mix(R"({"gains":[0.5,2],"panL":[1,0],"panR":[0,1],"fxCoef":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})");
  std::string err;
  ASSERT_TRUE(arm(48000, err)) << err;
  feed(1000, ramp);
  period(kFxPeriod);
  ASSERT_EQ(region->header->written.load(), 4u);
  for (uint64_t b = 0; b < 4; ++b) {
    const FxSlot slot = region->slot(b);
    EXPECT_EQ(*slot.position, 48000.0 + double(b * kFxBlockFrames));
    for (uint32_t f = 0; f < kFxBlockFrames; ++f) {
      ASSERT_EQ(slot.samples[2 * f], ramp(uint32_t(b * kFxBlockFrames + f), 0));
      ASSERT_EQ(slot.samples[2 * f + 1], 0.0f);
    }
    const std::vector<float> params(slot.mixParams, slot.mixParams + 18);
    EXPECT_EQ(params, (std::vector<float>{0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 2, 9, 10, 11, 12, 13, 14, 15, 16}));
  }
}

TEST_F(FxPlaybackTest, ArmingNeedsARegionOfTheStreamsWidthAndARunningHost) {
  std::string err;
  start(2, 2, 4, 0);
  EXPECT_FALSE(arm(0, err));
  EXPECT_EQ(err, "The plugin link is not set up for this file");

  start(2, 2, 2, 0);
  region->header->running.store(0);
  EXPECT_FALSE(arm(0, err));
  EXPECT_EQ(err, "The plugin sandbox is not attached");

  // The host has finished the last stream's blocks: both counters start again from 0.
  region->header->running.store(1);
  region->header->written.store(9);
  region->header->consumed.store(9);
  ASSERT_TRUE(arm(0, err)) << err;
  EXPECT_EQ(region->header->written.load(), 0u);
  EXPECT_EQ(region->header->consumed.load(), 0u);

  link.destroy();
  start(2, 2, 2, 0);
  EXPECT_FALSE(arm(0, err));
  EXPECT_EQ(err, "The plugin link is not set up for this file");
}

// The blocks kept in flight cover the device's period and two more, at most 62.
TEST_F(FxPlaybackTest, TheLeadCoversThePeriodAndTwoBlocksMore) {
  struct Case {
    uint32_t period, lead;
  } cases[] = {{64, 3}, {128, 4}, {100, 4}, {512, 10}, {4096, 62}, {8192, 62}};
  for (const Case& c : cases) {
    start(2, 2, 2, 0);
    stream.periodFrames = c.period;
    std::string err;
    ASSERT_TRUE(arm(0, err)) << err;
    EXPECT_EQ(stream.fx->lead, c.lead) << c.period;
  }
}

}  // namespace
}  // namespace lm::test
