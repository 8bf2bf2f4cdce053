// The realtime callback driven period by period: priming, underruns and re-priming, the end
// of the stream, lane widening, device layouts, meters and the clock.
#include "audio/playback_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/audio/playback_fixture.h"

namespace lm::test {
namespace {

TEST_F(PlaybackTest, OutputWaitsForThePrebufferThenPlaysTheRing) {
  start(2, 2, 2, 256);
  mix(kHardStereo);
  feed(200, ramp);
  for (float v : period(128)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(stream.state.load(), kPriming);
  EXPECT_EQ(stream.primedAt.load(), -1);

  feed(100, ramp);
  std::vector<float> out = period(128);
  EXPECT_EQ(stream.state.load(), kRunning);
  for (uint32_t f = 0; f < 128; ++f)
    for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(out[2 * f + c], ramp(f, c)) << f;
  EXPECT_EQ(stream.primedAt.load(), 0);
  EXPECT_EQ(playback.playedFrames(), 128u);
  EXPECT_EQ(stream.xruns.load(), 0u);
}

TEST_F(PlaybackTest, AnUnderrunCountsAndWaitsForTheReprimeAmount) {
  start(2, 2, 2, 0);
  mix(kHardStereo);
  feed(100, ramp);
  const uint32_t xruns = stream.xruns.load();
  std::vector<float> out = period(128);
  EXPECT_EQ(out[2 * 99], ramp(99, 0));
  for (size_t i = 200; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_EQ(stream.xruns.load(), xruns + 1);
  EXPECT_EQ(stream.state.load(), kPriming);
  EXPECT_EQ(stream.prebufferFrames, stream.reprimeFrames);

  feed(7000, ramp);
  for (float v : period(128)) ASSERT_EQ(v, 0.0f);  // 0.15 s are not there yet
  feed(300, ramp);
  out = period(128);
  EXPECT_EQ(out[0], ramp(100, 0));  // resumes where it stopped
  EXPECT_EQ(stream.primedAt.load(), 0);  // the stream primed once
}

TEST_F(PlaybackTest, TheStreamEndsWhenTheDecoderIsDoneAndTheRingIsEmpty) {
  start(2, 2, 2, 1000);
  mix(kHardStereo);
  feed(50, ramp);
  const uint32_t xruns = stream.xruns.load();
  stream.decoderDone.store(true);  // done before the prebuffer filled: play what there is
  std::vector<float> out = period(128);
  EXPECT_EQ(out[2 * 49 + 1], ramp(49, 1));
  EXPECT_EQ(out[2 * 50], 0.0f);
  EXPECT_EQ(stream.state.load(), kEnded);
  EXPECT_TRUE(stream.endedPending.load());
  EXPECT_EQ(stream.xruns.load(), xruns);
  EXPECT_EQ(playback.playedFrames(), 50u);
  for (float v : period(128)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(playback.playedFrames(), 50u);
}

// A stop that meets the period which ends the stream waits for all of it, the end's flag
// included, so a stream started after the stop cannot inherit the end. The period is long:
// filling its silence keeps the callback busy after the end for the stop to come in between.
TEST_F(PlaybackTest, AStopDuringTheEndingPeriodLeavesNoEndBehind) {
  constexpr uint32_t kLongPeriod = 1 << 20;
  std::vector<float> out(size_t(kLongPeriod) * 2);
  for (int attempt = 0; attempt < 5; ++attempt) {
    start(2, 2, 2, 0);
    stream.decoderDone.store(true);  // with the ring empty: the period ends the stream
    std::thread callback([&] { playback.render(out.data(), kLongPeriod); });
    while (stream.state.load() != kEnded) std::this_thread::yield();
    stream.stop();
    callback.join();
    EXPECT_FALSE(stream.endedPending.load()) << "attempt " << attempt;
  }
}

TEST_F(PlaybackTest, HalfAFrameLeftIsNotAFrame) {
  start(2, 2, 2, 0);
  feed(10, ramp);
  const float half = 0.5f;
  stream.ring.write(&half, 1);
  stream.decoderDone.store(true);
  period(128);
  EXPECT_EQ(stream.state.load(), kEnded);
}

TEST_F(PlaybackTest, AStoppedStreamIsSilentAndLeavesTheRingAlone) {
  start(2, 2, 2, 0);
  feed(500, ramp);
  stream.state.store(kIdle);
  for (float v : period(128)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(stream.ring.available(), 1000u);
}

// A mono file on three lanes: lanes 1 and 2 are silent, whatever the ring holds after it.
TEST_F(PlaybackTest, NarrowFilesAreWidenedToTheLanes) {
  start(2, 1, 3, 0);
  ASSERT_EQ(stream.mixer.lanes(), 3u);
  mix(R"({"gains":[1,1,1],"panL":[1,0,0],"panR":[0,1,1]})");
  feed(600, ramp);
  std::vector<float> out = period(600);
  for (uint32_t f = 0; f < 600; ++f) {
    ASSERT_EQ(out[2 * f], ramp(f, 0)) << f;
    ASSERT_EQ(out[2 * f + 1], 0.0f) << f;
  }
}

TEST_F(PlaybackTest, AMonoDeviceHearsTheLeftOutput) {
  start(1, 2, 2, 0);
  EXPECT_EQ(playback.mixChannels(), 2u);
  mix(kHardStereo);
  feed(64, ramp);
  std::vector<float> out = period(64);
  ASSERT_EQ(out.size(), 64u);
  for (uint32_t f = 0; f < 64; ++f) ASSERT_EQ(out[f], ramp(f, 0));
}

TEST_F(PlaybackTest, ChannelsBeyondThirtyTwoGetSilence) {
  start(64, 2, 2, 0);
  EXPECT_EQ(playback.mixChannels(), 32u);
  mix(kHardStereo);
  feed(64, ramp);
  std::vector<float> out = period(64);
  for (uint32_t f = 0; f < 64; ++f) {
    ASSERT_EQ(out[64 * f + 1], ramp(f, 1));
    for (uint32_t c = 2; c < 64; ++c) ASSERT_EQ(out[64 * f + c], 0.0f) << c;
  }
}

TEST_F(PlaybackTest, MetersAreHandedOverOnceTheStatusThreadTookTheLast) {
  start(2, 2, 2, 0);
  mix(R"({"gains":[0.5,1],"panL":[1,0],"panR":[0,1]})");
  feed(6000, [](uint32_t, uint32_t c) { return c == 0 ? 0.8f : -0.4f; });
  period(1024);
  EXPECT_FALSE(stream.metersReady.load());
  period(512);  // 1536 frames: a snapshot
  ASSERT_TRUE(stream.metersReady.load());
  EXPECT_EQ(stream.meters.rows, 2u);
  EXPECT_FLOAT_EQ(stream.meters.pre[0], 0.8f);
  EXPECT_FLOAT_EQ(stream.meters.post[0], 0.4f * 0.5f);  // after the gain, times the routing level
  EXPECT_FLOAT_EQ(stream.meters.out[1], 0.4f);
  stream.meters.pre[0] = -1;  // stands for "not yet read by the status thread"
  period(1536);
  EXPECT_EQ(stream.meters.pre[0], -1.0f);
  stream.metersReady.store(false);
  period(1280);
  EXPECT_FLOAT_EQ(stream.meters.pre[0], 0.8f);
}

// A value that is not a finite 32-bit float, in any of the mixer's arrays, is refused with
// the settings in force kept: taken in, it would stay in a glide and make every later sample
// NaN while the meters read 0.
TEST_F(PlaybackTest, AMixerRequestWithANonFiniteValueIsRefusedAndTheMixStays) {
  const char* const requests[] = {
      R"({"gains":[NaN,1],"panL":[1,0],"panR":[0,1]})",
      R"({"gains":[1,1],"panL":[Infinity,0],"panR":[0,1]})",
      R"({"gains":[1,1],"panL":[1,0],"panR":[0,-1e39]})",
      R"({"gains":[1,1],"panL":[1,0],"panR":[0,1],"outs":2,"route":[1,0,0,inf]})",
      R"({"gains":[1,1,1],"panL":[1,0,1],"panR":[0,1,1],"busFrom":[0,1],"busCoef":[NaN,1],"busInputs":2})",
      R"({"gains":[1,1],"panL":[1,0],"panR":[0,1],"fxCoef":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1e39]})",
      R"({"gains":[1,1],"panL":[1,0],"panR":[0,1],"outGain":[1,-inf]})",
  };
  start(2, 2, 2, 0);
  mix(kHardStereo);
  for (const char* request : requests) {
    std::string err, parseError;
    EXPECT_FALSE(stream.mix.apply(Json::parse(request, parseError), err)) << request;
    EXPECT_EQ(err, "Mixer values must be finite 32-bit numbers") << request;
    const uint32_t first = fed;
    feed(128, ramp);
    const std::vector<float> out = period(128);
    for (uint32_t f = 0; f < 128; ++f)
      for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(out[2 * f + c], ramp(first + f, c)) << request;
  }
}

TEST_F(PlaybackTest, EachPeriodPublishesTheClock) {
  start(2, 2, 2, 0);
  feed(200, ramp);
  period(128);
  ASSERT_TRUE(stream.clock.takeFresh());
  EXPECT_EQ(stream.clock.current().played, 128u);
  EXPECT_TRUE(stream.clock.current().full);
  EXPECT_GT(stream.clock.current().when, 0);
  period(128);
  ASSERT_TRUE(stream.clock.takeFresh());
  EXPECT_EQ(stream.clock.current().played, 200u);
  EXPECT_EQ(stream.clock.current().start, 0u);
  EXPECT_FALSE(stream.clock.current().full);
  EXPECT_FALSE(stream.clock.takeFresh());
}

}  // namespace
}  // namespace lm::test
