// Creating, preparing and running LV2 plugins, on our test bundle's plugins.
#include <gtest/gtest.h>

#include "plugins/plugin_format.h"
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

constexpr uint32_t kGainDelay = 3;  // the gain plugin's default delay, which it reports

// The gain plugin at its defaults: input c delayed by kGainDelay, times 0.5 (its gain) and 1 (a
// control whose default of 5 lies above its maximum of 1).
float gainOutput(const Planes& in, uint32_t channel, uint32_t n) {
  return n < kGainDelay ? 0.0f : 0.5f * in[channel][n - kGainDelay];
}

TEST(Lv2Create, SaysWhyAnIdMakesNoPlugin) {
  struct Case {
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {"lv2:", "Malformed LV2 id: lv2:"},
      {"lv2:no-scheme", "Malformed LV2 id: lv2:no-scheme"},
      {"lv2:urn:with space", "Malformed LV2 id: lv2:urn:with space"},
      {"lv2:urn:<bracket>", "Malformed LV2 id: lv2:urn:<bracket>"},
      {"LV2:urn:lm-test:lv2:gain", "Malformed LV2 id: LV2:urn:lm-test:lv2:gain"},
      {"lv2:urn:lm-test:lv2:not-there", "Plugin is not installed on this computer"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(createLv2Plugin(c.id, error)) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
}

// A missing plugin is told in the same words whatever its format.
TEST(Lv2Create, AMissingPluginIsToldAsForVst3) {
  std::string lv2Error, vst3Error;
  EXPECT_FALSE(createLv2Plugin("lv2:urn:lm-test:lv2:not-there", lv2Error));
  EXPECT_FALSE(createPlugin("vst3:/nowhere/Missing.vst3|00000000000000000000000000000000", vst3Error));
  EXPECT_EQ(lv2Error, vst3Error);
}

TEST(Lv2Create, NamesThePluginAndItsMaintainer) {
  auto instance = lv2Plugin(kLv2Gain);
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->name(), "LM Test Gain");
  EXPECT_EQ(instance->vendor(), "Lumetta Tests");
  EXPECT_EQ(instance->outChannels(), 0u);
}

struct Negotiation {
  const char* what;
  std::string id;
  uint32_t inChannels, outChannels;
  const char* inLayout;
  const char* outLayout;
  const char* error;  // empty when it succeeds
  uint32_t outChannelCount;
  bool stereoFallback;
};

class Lv2Negotiation : public testing::TestWithParam<Negotiation> {};

TEST_P(Lv2Negotiation, RunsOnTheChannelsItHasOrSaysWhyNot) {
  const Negotiation& c = GetParam();
  std::string error;
  auto instance = createLv2Plugin(c.id, error);
  ASSERT_TRUE(instance) << error;
  instance->setLayout(c.inLayout);
  instance->setOutLayout(c.outLayout);
  EXPECT_EQ(instance->prepare(kLv2Rate, kLv2Frames, c.inChannels, c.outChannels, error), !*c.error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(instance->outChannels(), c.outChannelCount);
  EXPECT_EQ(instance->stereoFallback(), c.stereoFallback);
}

INSTANTIATE_TEST_SUITE_P(
    TestBundle, Lv2Negotiation,
    testing::Values(
        Negotiation{"StereoOnAPair", kLv2Gain, 2, 2, "", "", "", 2, false},
        Negotiation{"StereoOnMono", kLv2Gain, 1, 1, "", "", "", 1, true},
        Negotiation{"StereoOnSix", kLv2Gain, 6, 6, "", "", "This plugin cannot run on 6 channels", 0, false},
        Negotiation{"StereoOn51", kLv2Gain, 6, 6, "5.1", "", "This plugin has no 5.1 version", 0, false},
        Negotiation{"StereoOn51ToStereo", kLv2Gain, 6, 6, "5.1", "stereo",
                    "This plugin cannot turn 5.1 into stereo", 0, false},
        Negotiation{"StereoFromThree", kLv2Gain, 3, 2, "", "", "This plugin does not take 3 microphone inputs", 0,
                    false},
        Negotiation{"MonoOnMono", kLv2InPlaceBroken, 1, 1, "", "", "", 1, false},
        Negotiation{"MonoOnAPair", kLv2InPlaceBroken, 2, 2, "", "",
                    "This plugin has no stereo version, so it cannot run on a linked pair", 0, false}),
    [](const testing::TestParamInfo<Negotiation>& info) { return std::string(info.param.what); });

// Defaults clamped to their ranges, a silent side-chain and an empty event sequence give the
// gain plugin's plain output; the delay it reports is known before its first block.
TEST(Lv2Process, ConnectsEveryPortAndReadsTheLatencyItReports) {
  auto instance = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->latencySamples(), kGainDelay);
  Planes in = Planes::testSignal(2, kLv2Frames);
  for (int block = 0; block < 3; ++block) {  // the event sequence must be empty in every block
    Planes out = runLv2Block(*instance, 2);
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t n = kGainDelay; n < kLv2Frames; ++n)
        ASSERT_FLOAT_EQ(out[c][n], 0.5f * in[c][n - kGainDelay]) << "block " << block << " channel " << c;
  }
  EXPECT_EQ(instance->latencySamples(), kGainDelay);
}

// The gain plugin reports the delay its control asks for. Restored settings' latency is known
// before the next block, as the engine reads it when a chain is set with settings.
TEST(Lv2Process, KnowsTheLatencyOfRestoredSettingsBeforeTheNextRun) {
  auto instance = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(instance);
  runLv2Block(*instance, 2);
  EXPECT_EQ(instance->latencySamples(), kGainDelay);
  std::string error;
  ASSERT_TRUE(instance->setState(lv2ControlState("urn:lm-test:lv2:gain", "delay", 40), error)) << error;
  EXPECT_EQ(instance->latencySamples(), 40u);
  Planes in = Planes::testSignal(2, kLv2Frames);
  EXPECT_FLOAT_EQ(runLv2Block(*instance, 2)[0][100], 0.5f * in[0][100 - 40]);
  EXPECT_EQ(instance->latencySamples(), 40u);
}

TEST(Lv2Process, AMonoPlaneFeedsBothInputsOfAStereoPlugin) {
  auto instance = lv2Plugin(kLv2Gain, 1);
  ASSERT_TRUE(instance);
  Planes in = Planes::testSignal(1, kLv2Frames);
  Planes out = runLv2Block(*instance, 1);
  for (uint32_t n = 0; n < kLv2Frames; ++n) ASSERT_FLOAT_EQ(out[0][n], gainOutput(in, 0, n)) << n;
}

// A block longer than the plugin's maximum goes in pieces that continue one another.
TEST(Lv2Process, RunsALongBlockInPieces) {
  constexpr uint32_t kLong = 3 * 4096 + 100;
  std::string error;
  auto instance = createLv2Plugin(kLv2Gain, error);
  ASSERT_TRUE(instance) << error;
  ASSERT_TRUE(instance->prepare(kLv2Rate, kLong, 2, 2, error)) << error;
  Planes in = Planes::testSignal(2, kLong);
  Planes out = Planes::testSignal(2, kLong);
  instance->process(out.data(), kLong, 0);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t n = 0; n < kLong; ++n) ASSERT_FLOAT_EQ(out[c][n], gainOutput(in, c, n)) << c << " " << n;
}

// The plugin zeroes its output before reading its input: it hears its input only in a buffer
// of its own.
TEST(Lv2Process, APluginThatCannotWorkInPlaceGetsOutputsOfItsOwn) {
  auto instance = lv2Plugin(kLv2InPlaceBroken, 1);
  ASSERT_TRUE(instance);
  Planes in = Planes::testSignal(1, kLv2Frames);
  Planes out = runLv2Block(*instance, 1);
  for (uint32_t n = 0; n < kLv2Frames; ++n) ASSERT_FLOAT_EQ(out[0][n], 2 * in[0][n]) << n;
}

// The gain plugin turns its output over while its free-wheeling port is set.
TEST(Lv2Process, SetsTheFreeWheelingPortOnlyOffline) {
  for (bool offline : {false, true}) {
    auto instance = lv2Plugin(kLv2Gain, 2, offline);
    ASSERT_TRUE(instance);
    Planes in = Planes::testSignal(2, kLv2Frames);
    Planes out = runLv2Block(*instance, 2);
    EXPECT_FLOAT_EQ(out[1][100], (offline ? -0.5f : 0.5f) * in[1][100 - kGainDelay]) << offline;
  }
}

TEST(Lv2Process, IgnoresEmptyBlocksAndUnpreparedInstances) {
  auto instance = lv2Plugin(kLv2Gain);
  ASSERT_TRUE(instance);
  EXPECT_EQ(runLv2Block(*instance, 2)[0], Planes::testSignal(2, kLv2Frames)[0]);
  std::string error;
  ASSERT_TRUE(instance->prepare(kLv2Rate, kLv2Frames, 2, 2, error)) << error;
  Planes planes = Planes::testSignal(2, kLv2Frames);
  instance->process(planes.data(), 0, 0);
  EXPECT_EQ(planes[0], Planes::testSignal(2, kLv2Frames)[0]);
  // A failed re-prepare leaves the instance unprepared.
  EXPECT_FALSE(instance->prepare(kLv2Rate, kLv2Frames, 6, 6, error));
  EXPECT_EQ(instance->outChannels(), 0u);
  EXPECT_EQ(runLv2Block(*instance, 2)[0], Planes::testSignal(2, kLv2Frames)[0]);
}

// A new sample rate instantiates the plugin anew with its settings.
TEST(Lv2Process, KeepsItsSettingsAcrossARateChange) {
  auto instance = lv2Plugin(kLv2Gain);
  ASSERT_TRUE(instance);
  std::string error;
  ASSERT_TRUE(instance->setState(lv2ControlState("urn:lm-test:lv2:gain", "gain", 0.25), error)) << error;
  ASSERT_TRUE(instance->prepare(44100, kLv2Frames, 2, 2, error)) << error;
  Planes in = Planes::testSignal(2, kLv2Frames);
  EXPECT_FLOAT_EQ(runLv2Block(*instance, 2)[0][100], 0.25f * in[0][100 - kGainDelay]);
}

// The stateful plugin's first run asks its worker for a gain of 0.25 and an offset of 0.125,
// which it takes at end_run after the response. On the worker thread the answer comes some
// blocks later; offline the work is done at once, so the second block has it.
TEST(Lv2Worker, DeliversResponsesAfterARunAndThenEndsIt) {
  for (bool offline : {false, true}) {
    auto instance = lv2Plugin(kLv2Stateful, 1, offline);
    ASSERT_TRUE(instance);
    Planes in = Planes::testSignal(1, kLv2Frames);
    EXPECT_EQ(runLv2Block(*instance, 1)[0], in[0]) << offline;
    auto answered = [&] { return runLv2Block(*instance, 1)[0][10] == 0.25f * in[0][10] + 0.125f; };
    if (offline) EXPECT_TRUE(answered());
    else EXPECT_TRUE(eventually(answered));
  }
}

}  // namespace
}  // namespace lm::test
