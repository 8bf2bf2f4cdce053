// Preparing an Audio Unit: the formats tried on its busses, in order, what is accepted, the
// user's messages when nothing is, and how the unit is readied to render.
#include <gtest/gtest.h>

#include <limits>

#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// The fixture's unit is the fake model; the tests read its log, tried formats and allocation
// state.
class AUPrepare : public FakeUnitTest {};

// Input candidates are tried in order. Each time an input format is accepted it is set again,
// before every output width is tried. For {2,3} on a unit that takes 2 in and 4 out, the outputs
// try 3, then 5, then 2, then 4 channels. That sets the stereo input four times.
TEST_F(AUPrepare, BussesAreNegotiatedInOrderUntilTheUnitAcceptsAPair) {
  struct Case {
    const char* what;
    FakeBusRule rule;
    ChannelRequest request;
    // An empty error means the case expects success. On failure outChannels stays 0.
    std::string error;  // empty: prepared
    uint32_t outChannels = 0;
    // stereoFallback marks a mono request running on a stereo-only unit: 1ch is tried and refused,
    // then 2ch.
    bool stereoFallback = false;
    std::vector<std::string> triedIn, triedOut;
  };
  // Stereo input with label-list-only output lets a 5.1 output layout fail on its tag, then
  // succeed on its labels, ending with six channels.
  const FakeBusRule stereoInLabelsOut = perScope(acceptsChannels(2, 0), acceptsDescriptions());
  // Takes only the discrete six-channel tag on input and two plain channels on output. The 5.1
  // input layout then falls through the usual six-channel tags to discrete.
  const FakeBusRule discreteSixToStereo = perScope(acceptsLayoutTag(0x930006), acceptsChannels(0, 2));
  const std::vector<std::string> fiveTimesStereo(5, "2ch");
  // An input layout counts only when its width equals the request's input and output. A 5.1 layout
  // on a {2,2} request is ignored. Above 32 channels, 40 is run as 32 (tag 0x930020), and zero
  // channels run as one.
  const std::vector<Case> cases = {
      {"a stereo unit on a linked pair", acceptsChannels(2, 2), {2, 2}, "", 2, false, {"2ch"}, {"2ch"}},
      {"a mono unit on a mono insert", acceptsChannels(1, 1), {1, 1}, "", 1, false, {"1ch"}, {"1ch"}},
      {"a stereo-only unit on a mono insert runs as stereo", acceptsChannels(2, 2), {1, 1}, "", 1, true,
       {"1ch", "2ch"}, {"2ch"}},
      {"a mono-only unit on a linked pair", acceptsChannels(1, 1), {2, 2},
       "This plugin has no stereo version, so it cannot run on a linked pair", 0, false, {"2ch"}, {}},
      {"a four-channel unit on a mono insert", acceptsChannels(4, 4), {1, 1},
       "Plugin accepts neither mono nor stereo at this sample rate", 0, false, {"1ch", "2ch"}, {}},
      {"three channels on a stereo unit", acceptsChannels(2, 2), {3, 3}, "This plugin cannot run on 3 channels",
       0, false, {"0x710003", "0x930003"}, {}},
      {"six channels on a unit that takes only MPEG 5.1 A", acceptsLayoutTag(0x790006), {6, 6}, "", 6, false,
       {"0x790006"}, {"0x790006"}},
      {"one input to six outputs tries the wanted width first", acceptsChannels(1, 6), {1, 6}, "", 6, false,
       {"1ch"}, {"0x790006"}},
      {"a conversion falls back through five, two and four outputs", acceptsChannels(2, 4), {2, 3}, "", 4,
       false, {"2ch", "2ch", "2ch", "2ch"}, {"0x710003", "0x930003", "0x750005", "0x760005", "0x930005", "2ch",
       "0x6C0004"}},
      {"a conversion no pair satisfies", acceptsChannels(3, 3), {2, 3},
       "This plugin does not take 2 microphone inputs", 0, false, fiveTimesStereo, {}},
      {"more than 32 channels are taken as 32", acceptsChannels(32, 32), {40, 40}, "", 32, false,
       {"0x930020"}, {"0x930020"}},
      {"no channels are taken as one", acceptsChannels(1, 1), {0, 0}, "", 1, false, {"1ch"}, {"1ch"}},
      {"a 5.1 input layout on a unit that takes MPEG 5.1 A", acceptsLayoutTag(0x790006), {6, 6, "5.1"}, "", 6,
       false, {"0x790006"}, {"0x790006"}},
      {"a 7.1 input layout on a unit that takes label lists only: outputs start at the input's format",
       acceptsDescriptions(), {8, 8, "7.1"}, "", 8, false, {"0x800008", "labels"}, {"labels"}},
      {"an input layout the unit has no version of", acceptsChannels(2, 2), {6, 6, "5.1"},
       "This plugin has no 5.1 version", 0, false, {"0x790006", "labels"}, {}},
      {"an input layout of another width does not count", acceptsChannels(2, 2), {2, 2, "5.1"}, "", 2, false,
       {"2ch"}, {"2ch"}},
      {"an input layout does not count for another output width", discreteSixToStereo, {6, 2, "5.1"}, "", 2,
       false, {"0x790006", "0x8B0006", "0x930006"}, {"2ch"}},
      {"two channels into a 5.1 output layout", stereoInLabelsOut, {2, 2, "", "5.1"}, "", 6, false, {"2ch"},
       {"0x790006", "labels"}},
      {"an output layout the unit cannot make", acceptsChannels(2, 2), {2, 2, "", "7.1.4"},
       "This plugin cannot turn 2 channels into 7.1.4", 0, false, {"2ch"}, {"0xC0000C", "labels"}},
      {"first-order ambisonics into 5.1", acceptsChannels(4, 6), {4, 4, "foa", "5.1"}, "", 6, false, {"0xBE0004"},
       {"0x790006"}},
      {"a refused ambisonic conversion names both layouts", acceptsChannels(4, 2), {4, 4, "foa", "5.1"},
       "This plugin cannot turn first-order ambisonic into 5.1", 0, false, {"0xBE0004", "labels"},
       {"0x790006", "labels", "0x790006", "labels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<AUInstance> instance = instanceWith(c.rule);
    std::string error;
    const bool prepared = prepareFor(*instance, c.request, 512, error);
    EXPECT_EQ(prepared, c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(instance->outChannels(), c.outChannels);
    EXPECT_EQ(instance->stereoFallback(), c.stereoFallback);
    // Render resources are allocated only when prepare succeeds.
    EXPECT_EQ(unit.allocated, prepared);
    EXPECT_EQ(unit.triedFormats(AUScope::Input), c.triedIn);
    // An empty expected output list skips the output check, and does not claim that no output was
    // tried.
    if (!c.triedOut.empty()) {
      EXPECT_EQ(unit.triedFormats(AUScope::Output), c.triedOut);
    }
  }
}

// A missing input bus and a missing output bus give the same message. A refused allocation passes
// the unit's own text on after "Could not start: ".
TEST_F(AUPrepare, UnitsThatCannotRenderAreRefused) {
  struct Case {
    const char* what;
    size_t inputBusses, outputBusses;
    std::string allocationError;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no input bus", 0, 1, "", "Not an effect (no audio input)"},
      {"no output bus", 1, 0, "", "Not an effect (no audio input)"},
      {"render resources refused", 1, 1, "The unit ran out of memory", "Could not start: The unit ran out of memory"},
  };
  for (const Case& c : cases) {
    unit.inputBusses = c.inputBusses;
    unit.outputBusses = c.outputBusses;
    unit.allocationError = c.allocationError;
    std::unique_ptr<AUInstance> instance = instanceWith(acceptsAnything());
    std::string error;
    EXPECT_FALSE(instance->prepare(48000, 512, 2, 2, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(instance->outChannels(), 0u) << c.what;
  }
}

// Prepare always sets formats, enables both busses, sets maxFrames and the offline flag, and only
// then allocates. A second prepare deallocates first. setOffline logs nothing itself; its value
// shows up as "offline 1" inside the next prepare.
TEST_F(AUPrepare, TheAcceptedUnitIsReadiedThenGivenRenderResourcesAndReadiedAgainOnEachPrepare) {
  std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
  std::string error;
  ASSERT_TRUE(instance->prepare(44100, 256, 2, 2, error)) << error;
  EXPECT_EQ(unit.log, (std::vector<std::string>{"setFormat in 2ch", "setFormat out 2ch", "enable in", "enable out",
                                                "maxFrames 256", "offline 0", "allocate"}));
  unit.log.clear();
  instance->setOffline(true);
  ASSERT_TRUE(instance->prepare(96000, 1024, 2, 2, error)) << error;
  EXPECT_EQ(unit.log, (std::vector<std::string>{"deallocate", "setFormat in 2ch", "setFormat out 2ch", "enable in",
                                                "enable out", "maxFrames 1024", "offline 1", "allocate"}));
}

// A failed re-prepare releases the resources of the earlier, successful one and resets
// outChannels.
TEST_F(AUPrepare, AFailedPrepareLeavesTheUnitWithoutRenderResources) {
  std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
  std::string error;
  ASSERT_TRUE(instance->prepare(48000, 512, 2, 2, error)) << error;
  unit.busRule = acceptsChannels(1, 1);
  EXPECT_FALSE(instance->prepare(48000, 512, 2, 2, error));
  EXPECT_FALSE(unit.allocated);
  EXPECT_EQ(instance->outChannels(), 0u);
}

// samples = round(seconds × rate). 0.0104166 × 48000 = 499.997 becomes 500, and 10.5 rounds up to
// 11. Zero, negative and NaN give 0. 1e6 × 192000 = 1.92e11 is clamped to the uint32 maximum.
TEST_F(AUPrepare, LatencyIsTheUnitsSecondsAtTheSampleRateRoundedToNearest) {
  struct Case {
    double seconds;
    double sampleRate;  // 0: not prepared, so 48000
    uint32_t samples;
  };
  const std::vector<Case> cases = {
      {0.001, 0, 48},
      {0.001, 44100, 44},            // 44.1
      {0.0104166, 48000, 500},       // 499.997
      {10.5 / 48000, 48000, 11},     // halves round up
      {0.4 / 48000, 48000, 0},
      {0, 48000, 0},
      {-0.5, 48000, 0},
      {std::numeric_limits<double>::quiet_NaN(), 48000, 0},
      {1e6, 192000, std::numeric_limits<uint32_t>::max()},
  };
  for (const Case& c : cases) {
    unit.latencySeconds = c.seconds;
    std::unique_ptr<AUInstance> instance = instanceWith(acceptsAnything());
    std::string error;
    if (c.sampleRate != 0) {
      ASSERT_TRUE(instance->prepare(c.sampleRate, 512, 2, 2, error)) << error;
    }
    EXPECT_EQ(instance->latencySamples(), c.samples) << c.seconds << " s at " << c.sampleRate;
  }
}

}  // namespace
}  // namespace lm::test
