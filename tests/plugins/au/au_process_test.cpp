// Rendering blocks through an Audio Unit: the engine's planes reach the unit's channels in
// its order and come back in the engine's, sample for sample. The fake unit writes output
// channel k as its input channel k (modulo its inputs) times k + 1, so every plane shows
// which unit channel it went through.
#include <gtest/gtest.h>

#include "tests/plugins/au/fake_au_platform.h"
#include "tests/support/planes.h"

namespace lm::test {
namespace {

// The largest block prepared; a longer block is left untouched.
constexpr uint32_t kFrames = 256;

class AUProcess : public FakeUnitTest {
 protected:
  // A failed prepare is only recorded through EXPECT_TRUE, so the instance is returned either way.
  std::unique_ptr<AUInstance> prepared(uint32_t inChannels, uint32_t outChannels) {
    std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
    std::string error;
    EXPECT_TRUE(instance->prepare(48000, kFrames, inChannels, outChannels, error)) << error;
    return instance;
  }
};

// Traced for 7.1: engine plane 4 (Rls) enters and leaves unit channel 6 of MPEG 7.1 C, so its gain
// is 7. For stereo into 7.1.4, unit channel k reads input k mod 2. Plane 4 leaves unit channel 6,
// so it comes from input 0 at gain 7. With endsUpAs the order comes from the format the bus
// settles on.
TEST_F(AUProcess, ChannelsAreReorderedIntoTheUnitsOrderAndBackSampleForSample) {
  struct Case {
    const char* what;
    FakeBusRule rule;
    ChannelRequest request;
    // Output plane i is input plane source[i] times gain[i] (the unit channel it left by + 1).
    std::vector<int> source, gain;
  };
  const AUStreamFormat cLrFirst{48000, 6, kLayoutTagUseChannelDescriptions, {3, 1, 2, 4, 5, 6}};
  const std::vector<Case> cases = {
      {"a 7.1 layout on MPEG 7.1 C (L R C LFE Ls Rs Rls Rrs)", acceptsLayoutTag(0x800008), {8, 8, "7.1"},
       {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 7, 8, 5, 6}},
      {"a 5.1 layout on MPEG 5.1 A keeps its order", acceptsLayoutTag(0x790006), {6, 6, "5.1"},
       {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}},
      {"stereo into a 7.1.4 output layout on Atmos 7.1.4",
       perScope(acceptsChannels(2, 0), acceptsLayoutTag(0xC0000C)), {2, 2, "", "7.1.4"},
       {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 7, 8, 5, 6, 9, 10, 11, 12}},
      {"mono to five channels on MPEG 5.0 B (L R Ls Rs C)",
       perScope(acceptsChannels(1, 0), acceptsLayoutTag(0x760005)), {1, 5}, {0, 0, 0, 0, 0}, {1, 2, 5, 3, 4}},
      {"mono to six channels on AudioUnit 6.0 (with a centre surround) keeps its order",
       perScope(acceptsChannels(1, 0), acceptsLayoutTag(0x8B0006)), {1, 6}, {0, 0, 0, 0, 0, 0},
       {1, 2, 3, 4, 5, 6}},
      {"mono to six channels takes the order of the format the bus ends up with",
       perScope(acceptsChannels(1, 0), endsUpAs(cLrFirst)), {1, 6}, {0, 0, 0, 0, 0, 0}, {2, 3, 1, 4, 5, 6}},
      {"six channels without layouts stay in place whatever the bus ends up with", endsUpAs(cLrFirst), {6, 6},
       {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<AUInstance> instance = instanceWith(c.rule);
    std::string error;
    ASSERT_TRUE(prepareFor(*instance, c.request, kFrames, error)) << error;
    ASSERT_EQ(instance->outChannels(), c.source.size());

    // The planes must cover the wider side, because output planes beyond the inputs are written in
    // place. Mono to six channels needs six planes.
    const uint32_t width = std::max(c.request.in, instance->outChannels());
    const Planes input = Planes::testSignal(width, kFrames);
    // Both calls build the same test signal, so input stays an untouched copy to compare against.
    Planes planes = Planes::testSignal(width, kFrames);
    instance->process(planes.data(), kFrames, 0);
    for (size_t i = 0; i < c.source.size(); ++i)
      for (uint32_t n = 0; n < kFrames; ++n)
        ASSERT_EQ(planes[i][n], input[c.source[i]][n] * float(c.gain[i])) << "plane " << i << " frame " << n;
  }
}

// A mono plane is copied to both unit inputs. Only unit channel 0 (gain 1) comes back into plane
// 0, and plane 1 keeps what it had.
TEST_F(AUProcess, AMonoPlaneFeedsBothInputsOfAStereoOnlyUnitAndOnlyChannelZeroReturns) {
  unit.busRule = acceptsChannels(2, 2);
  std::unique_ptr<AUInstance> instance = prepared(1, 1);
  ASSERT_TRUE(instance->stereoFallback());
  Planes planes = Planes::testSignal(2, kFrames);
  const Planes input = Planes::testSignal(2, kFrames);
  instance->process(planes.data(), kFrames, 0);
  EXPECT_EQ(unit.firstInputSamples[0], input[0][0]);
  EXPECT_EQ(unit.firstInputSamples[1], input[0][0]);
  EXPECT_EQ(planes[0], input[0]);  // unit channel 0, gain 1
  EXPECT_EQ(planes[1], input[1]);  // not the instance's to write
}

// All four pairings of host or unit buffers must give the same result: plane 0 unchanged, and
// plane 1 doubled by unit channel 1.
TEST_F(AUProcess, InputIsLentOrCopiedAndOutputIsReadWhereverTheUnitLeftIt) {
  for (bool pullsIntoOwn : {false, true}) {
    for (bool rendersIntoOwn : {false, true}) {
      SCOPED_TRACE(std::string(pullsIntoOwn ? "unit's input buffers" : "host's input buffers") + ", " +
                   (rendersIntoOwn ? "unit's output buffers" : "host's output buffers"));
      unit.pullsIntoOwnBuffers = pullsIntoOwn;
      unit.rendersIntoOwnBuffers = rendersIntoOwn;
      std::unique_ptr<AUInstance> instance = prepared(2, 2);
      Planes planes = Planes::testSignal(2, kFrames);
      const Planes input = Planes::testSignal(2, kFrames);
      instance->process(planes.data(), kFrames, 0);
      for (uint32_t n = 0; n < kFrames; ++n) {
        ASSERT_EQ(planes[0][n], input[0][n]);
        ASSERT_EQ(planes[1][n], input[1][n] * 2);
      }
    }
  }
}

// A non-negative position is used as given. A negative one or NaN continues from the last block.
// After 1000.75 and 64 frames the next block starts at 1064, because the fraction is truncated.
// 1e30 is passed on as is, but the next block continues from 9.0e18.
TEST_F(AUProcess, TimeStampsCarryTheTimelinePositionOrContinueFromTheLastBlock) {
  std::unique_ptr<AUInstance> instance = prepared(2, 2);
  Planes planes(2, kFrames);
  struct Step {
    const char* what;
    double timelinePos;  // negative: continue
    uint32_t frames;
    double sampleTime;
  };
  const std::vector<Step> steps = {
      {"the first block after prepare starts at 0", -1, 100, 0},
      {"then continues", -1, 64, 100},
      {"a given position is used as it is", 1000.75, 64, 1000.75},
      {"and continued from, truncated", -1, 64, 1064},
      {"NaN continues", std::numeric_limits<double>::quiet_NaN(), 10, 1128},
      {"a position beyond 64 bits is passed on but continued from a pinned one", 1e30, 10, 1e30},
      {"as here", -1, 10, 9.0e18 + 10},
  };
  for (const Step& step : steps) {
    instance->process(planes.data(), step.frames, step.timelinePos);
    EXPECT_EQ(unit.lastTimeStamp.sampleTime, step.sampleTime) << step.what;
    EXPECT_EQ(unit.lastTimeStamp.flags, kTimeStampSampleTimeValid) << step.what;
  }
  // reset goes to the unit and restarts the position at 0.
  instance->reset();
  EXPECT_EQ(unit.log.back(), "reset");
  instance->process(planes.data(), 10, -1);
  EXPECT_EQ(unit.lastTimeStamp.sampleTime, 0) << "reset starts again at 0";
}

// Nothing is rendered when the instance is unprepared, the block is empty or longer than kFrames,
// or the last prepare failed. In each case the planes keep their input.
TEST_F(AUProcess, BlocksAreLeftUntouchedWhenEmptyTooLongOrUnprepared) {
  std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
  Planes planes = Planes::testSignal(2, kFrames + 1);
  const Planes input = Planes::testSignal(2, kFrames + 1);
  instance->process(planes.data(), kFrames, 0);
  std::string error;
  ASSERT_TRUE(instance->prepare(48000, kFrames, 2, 2, error)) << error;
  instance->process(planes.data(), 0, 0);
  instance->process(planes.data(), kFrames + 1, 0);
  EXPECT_EQ(unit.renders, 0u);
  EXPECT_EQ(planes[0], input[0]);
  EXPECT_EQ(planes[1], input[1]);

  unit.busRule = acceptsChannels(1, 1);
  EXPECT_FALSE(instance->prepare(48000, kFrames, 2, 2, error));
  instance->process(planes.data(), kFrames, 0);
  EXPECT_EQ(unit.renders, 0u) << "a failed prepare leaves nothing to render";
}

// The fake returns -10863 on every render. Both blocks stay dry, but the error is printed only
// once. Failed blocks still advance the position, so after two 256-frame blocks the next starts at
// 512.
TEST_F(AUProcess, ARenderErrorLeavesTheBlockDryAndIsReportedOnce) {
  unit.renderStatus = -10863;
  std::unique_ptr<AUInstance> instance = prepared(2, 2);
  Planes planes = Planes::testSignal(2, kFrames);
  const Planes input = Planes::testSignal(2, kFrames);
  testing::internal::CaptureStderr();
  instance->process(planes.data(), kFrames, -1);
  instance->process(planes.data(), kFrames, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[au] Fake Effect render error -10863\n");
  EXPECT_EQ(planes[0], input[0]);
  EXPECT_EQ(planes[1], input[1]);
  EXPECT_EQ(unit.renders, 2u);
  instance->process(planes.data(), 10, -1);
  EXPECT_EQ(unit.lastTimeStamp.sampleTime, 2.0 * kFrames) << "failed blocks still advance the position";
}

}  // namespace
}  // namespace lm::test
