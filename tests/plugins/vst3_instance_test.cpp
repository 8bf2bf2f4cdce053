// Loading the test module's classes, negotiating their buses and running audio through them.
// The test's thread is the main thread, so every main-thread hop runs inline.
#include <gtest/gtest.h>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_module.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "tests/plugins/vst3_test_support.h"

namespace lm::test {
namespace {

using namespace lmtest;
using Steinberg::Vst::kLatencyChanged;
using Steinberg::Vst::kParamValuesChanged;

// The sample rate and block size passed to every prepare in this file.
constexpr double kRate = 48000;
// Also the length of every test-signal plane, so each block fills the planes exactly.
constexpr uint32_t kFrames = 256;

// A failed prepare is recorded with EXPECT rather than ASSERT, so the loaded instance is still
// returned and the calling test goes on.
std::unique_ptr<Vst3Instance> preparedTestPlugin(const std::string& classId, uint32_t channels) {
  auto instance = loadTestPlugin(classId);
  std::string error;
  EXPECT_TRUE(instance->prepare(kRate, kFrames, channels, channels, error)) << error;
  return instance;
}

// Runs one block of the test signal and returns the planes afterwards.
Planes runBlock(PluginInstance& instance, uint32_t channels) {
  // A fresh test signal on each call. The tests compare results against another Planes::testSignal
  // of the same size, so they depend on it giving the same samples every time.
  Planes planes = Planes::testSignal(channels, kFrames);
  instance.process(planes.data(), kFrames, -1);
  return planes;
}

// Because this helper returns void, an ASSERT_FLOAT_EQ failure returns from it at the first
// mismatching frame and reports only that frame; the calling test keeps running.
void expectScaled(const Planes& out, const Planes& in, size_t outChannel, size_t inChannel, float scale) {
  for (uint32_t n = 0; n < kFrames; ++n)
    ASSERT_FLOAT_EQ(out[outChannel][n], scale * in[inChannel][n]) << "channel " << outChannel << " frame " << n;
}

// The same class id written three ways (the constant, lowercase without separators, and braced
// with hyphens) must load the same class with the same name and vendor.
TEST(Vst3Load, ClassIdMatchesWhateverItsCaseAndSeparators) {
  const std::string spellings[] = {
      kGainClassId,
      "4c4d54450000000000000000000000a1",
      "{4C4D5445-0000-0000-0000-0000000000A1}",
  };
  for (const std::string& spelling : spellings) {
    std::string error;
    auto instance = createPlugin(testPluginId(spelling), error);
    ASSERT_TRUE(instance) << spelling << ": " << error;
    EXPECT_EQ(instance->name(), "LM Gain");
    EXPECT_EQ(instance->vendor(), "Lumetta Tests");
  }
}

// In order: no module path, no class part, a module that does not exist, a class id the module
// does not have, a class whose initialisation fails, and a class that is found but is not a
// component.
TEST(Vst3Load, FailuresSayWhatWentWrong) {
  struct Case {
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {"vst3:|" + std::string(kGainClassId), "Malformed VST3 id: vst3:|" + std::string(kGainClassId)},
      {"vst3:" + kTestModule, "Malformed VST3 id: vst3:" + kTestModule},
      {"vst3:/nowhere/Missing.vst3|" + std::string(kGainClassId), "Plugin is not installed on this computer"},
      {testPluginId("00000000000000000000000000000000"), "This VST3 no longer contains that plugin"},
      {testPluginId(kBrokenInitClassId), "The plugin failed to initialise"},
      // A controller class is found by its id but is no audio component.
      {testPluginId(kControllerClassId), "The plugin failed to initialise"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(createPlugin(c.id, error)) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
}

TEST(Vst3Load, LoaderComplaintsArePassedOn) {
  std::string error;
  // The test module's folder is passed as the module path. The loader's own complaint must be
  // passed on and not replaced by the not-installed message.
  EXPECT_FALSE(createPlugin("vst3:" + std::string(LM_TEST_VST3_DIR) + "|" + kGainClassId, error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, "Plugin is not installed on this computer");
}

// classId is an out-parameter, so the second call overwrites it; the last check therefore expects
// the second id.
TEST(Vst3Load, AModuleIsLoadedOncePerProcess) {
  std::string classId, error;
  auto first = moduleForId(testPluginId(kGainClassId), classId, error);
  auto second = moduleForId(testPluginId(kStereoOnlyClassId), classId, error);
  // Both lookups run before this check, so the comparison below is only reached with a non-null
  // first module.
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first, second);
  EXPECT_EQ(classId, kStereoOnlyClassId);
}

TEST(Vst3Load, TheHostCallsItselfLumetta) {
  // FUnknownPtr queries hostContext() for IHostApplication and holds null if it is not offered,
  // which ASSERT_TRUE catches.
  Steinberg::FUnknownPtr<Steinberg::Vst::IHostApplication> host(hostContext());
  ASSERT_TRUE(host);
  // Zero-filling the buffer keeps the u16string below terminated even if getName writes fewer
  // characters.
  Steinberg::Vst::String128 name = {};
  EXPECT_EQ(host->getName(name), Steinberg::kResultOk);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Lumetta");
}

// With several bases, each interface pointer has its own address. So the returned pointer is
// compared with the matching static_cast: IComponentHandler2 for its own id, IComponentHandler for
// FUnknown.
TEST(Vst3Load, AnswersAsComponentHandlerOnly) {
  auto instance = loadTestPlugin(kGainClassId);
  void* face = nullptr;
  EXPECT_EQ(instance->queryInterface(Steinberg::Vst::IComponentHandler2::iid, &face), Steinberg::kResultOk);
  EXPECT_EQ(face, static_cast<Steinberg::Vst::IComponentHandler2*>(instance.get()));
  EXPECT_EQ(instance->queryInterface(Steinberg::FUnknown::iid, &face), Steinberg::kResultOk);
  EXPECT_EQ(face, static_cast<Steinberg::Vst::IComponentHandler*>(instance.get()));
  // A refused interface must also clear the out pointer, which had been set by the previous query.
  EXPECT_EQ(instance->queryInterface(Steinberg::Vst::IConnectionPoint::iid, &face), Steinberg::kNoInterface);
  EXPECT_EQ(face, nullptr);
}

// One bus negotiation and its expected outcome. A failing case expects outChannelCount 0 and scale
// 0, because no audio is run.
struct Negotiation {
  const char* classId;
  uint32_t inChannels, outChannels;
  const char* inLayout;
  const char* outLayout;
  const char* error;  // empty when it succeeds
  uint32_t outChannelCount;
  bool stereoFallback;
  float scale;  // output plane c = scale * input plane min(c, inChannels - 1)
};

class Vst3Negotiation : public testing::TestWithParam<Negotiation> {};

TEST_P(Vst3Negotiation, ConfiguresTheBusesOrSaysWhyNot) {
  const Negotiation& c = GetParam();
  auto instance = loadTestPlugin(c.classId);
  instance->setLayout(c.inLayout);
  instance->setOutLayout(c.outLayout);
  std::string error;
  bool prepared = instance->prepare(kRate, kFrames, c.inChannels, c.outChannels, error);
  EXPECT_EQ(error, c.error);
  // This makes sure a failed prepare always says why and a successful one leaves no error behind.
  ASSERT_EQ(prepared, error.empty());
  EXPECT_EQ(instance->outChannels(), c.outChannelCount);
  EXPECT_EQ(instance->stereoFallback(), c.stereoFallback);
  if (!prepared) return;

  // Enough planes for both sides. Asking for 1 channel with a 5.1 output gives six planes, and
  // every output channel is compared with input plane 0.
  uint32_t planeCount = std::max(c.inChannels, c.outChannelCount);
  Planes in = Planes::testSignal(planeCount, kFrames);
  // Both sets start as the same signal; out is processed in place, and in stays as the dry
  // reference.
  Planes out = Planes::testSignal(planeCount, kFrames);
  instance->process(out.data(), kFrames, 0);
  for (uint32_t channel = 0; channel < c.outChannelCount; ++channel)
    expectScaled(out, in, channel, std::min(channel, c.inChannels - 1), c.scale);
}

// Example: the mono-to-stereo class on one channel expects scale 2, because its stereo output's
// left and right are summed into the single plane.
INSTANTIATE_TEST_SUITE_P(
    TestPlugins, Vst3Negotiation,
    testing::Values(
        Negotiation{kGainClassId, 1, 1, "", "", "", 1, false, 1},
        Negotiation{kGainClassId, 2, 2, "", "", "", 2, false, 1},
        Negotiation{kGainClassId, 6, 6, "5.1", "", "", 6, false, 1},
        Negotiation{kGainClassId, 9, 9, "hoa2", "", "", 9, false, 1},
        Negotiation{kGainClassId, 4, 2, "", "", "", 2, false, 1},
        Negotiation{kGainClassId, 1, 1, "", "5.1", "", 6, false, 1},
        Negotiation{kGainClassId, 9, 9, "", "", "This plugin cannot run on 9 channels", 0, false, 0},
        // Fed its mono input on both channels, returning the left one.
        Negotiation{kStereoOnlyClassId, 1, 1, "", "", "", 1, true, 1},
        Negotiation{kStereoOnlyClassId, 6, 6, "5.1", "", "This plugin has no 5.1 version", 0, false, 0},
        Negotiation{kStereoOnlyClassId, 6, 6, "5.1", "stereo", "This plugin cannot turn 5.1 into stereo", 0, false,
                    0},
        Negotiation{kStereoOnlyClassId, 3, 2, "", "", "This plugin does not take 3 microphone inputs", 0, false, 0},
        // Left plus right of its stereo output.
        Negotiation{kMonoToStereoClassId, 1, 1, "", "", "", 1, false, 2},
        Negotiation{kMonoToStereoClassId, 2, 2, "", "",
                    "This plugin has no stereo version, so it cannot run on a linked pair", 0, false, 0},
        Negotiation{kNoControllerClassId, 2, 2, "", "", "", 2, false, 1},
        Negotiation{kSingleComponentClassId, 2, 2, "", "", "", 2, false, 1}));

// An edit to gain 0.5 must not show while the instance is unprepared, and a zero-frame block must
// leave the planes unchanged.
TEST(Vst3Process, IgnoresEmptyBlocksAndUnpreparedInstances) {
  auto instance = loadTestPlugin(kGainClassId);
  instance->performEdit(kGainParam, 0.5);
  Planes unprepared = runBlock(*instance, 2);
  EXPECT_EQ(unprepared[0], Planes::testSignal(2, kFrames)[0]);

  std::string error;
  ASSERT_TRUE(instance->prepare(kRate, kFrames, 2, 2, error));
  Planes planes = Planes::testSignal(2, kFrames);
  instance->process(planes.data(), 0, 0);
  EXPECT_EQ(planes[0], Planes::testSignal(2, kFrames)[0]);

  // A failed re-prepare leaves the instance unprepared.
  EXPECT_FALSE(instance->prepare(kRate, kFrames, 9, 9, error));
  // The failed nine-channel prepare resets outChannels to 0, and blocks pass through untouched
  // until the next successful prepare.
  EXPECT_EQ(instance->outChannels(), 0u);
  EXPECT_EQ(runBlock(*instance, 2)[0], Planes::testSignal(2, kFrames)[0]);
  ASSERT_TRUE(instance->prepare(kRate, kFrames, 2, 2, error)) << error;
  EXPECT_EQ(instance->outChannels(), 2u);
}

// Two edits are queued before any block, and only the later value, 0.5, reaches the processor.
TEST(Vst3Process, QueuedEditsReachTheProcessorAtTheNextBlock) {
  auto instance = preparedTestPlugin(kGainClassId, 2);
  Planes in = Planes::testSignal(2, kFrames);
  instance->performEdit(kGainParam, 0.25);
  instance->performEdit(kGainParam, 0.5);  // the later edit of a parameter wins
  Planes first = runBlock(*instance, 2);
  expectScaled(first, in, 0, 0, 0.5f);
  expectScaled(first, in, 1, 1, 0.5f);
  // The second block has no new edits and still scales by 0.5, so an applied value persists across
  // blocks.
  Planes second = runBlock(*instance, 2);
  expectScaled(second, in, 1, 1, 0.5f);
}

// Stderr is captured before the edits, so the check sees everything the failing blocks print. Two
// failed blocks must each come back dry yet print only one line.
TEST(Vst3Process, AFailedBlockPassesDryAndIsReportedOnce) {
  auto instance = preparedTestPlugin(kGainClassId, 2);
  Planes in = Planes::testSignal(2, kFrames);
  testing::internal::CaptureStderr();
  instance->performEdit(kGainParam, 0.5);
  instance->performEdit(kFailParam, 1);
  EXPECT_EQ(runBlock(*instance, 2)[0], in[0]);
  EXPECT_EQ(runBlock(*instance, 2)[0], in[0]);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "[vst3] LM Gain process error " + std::to_string(Steinberg::kInternalError) + "\n");

  // Later blocks still reach the plugin.
  instance->performEdit(kFailParam, 0);
  expectScaled(runBlock(*instance, 2), in, 0, 0, 0.5f);
}

// The latency edit is applied during the block; because this thread is the main thread, the
// restart it triggers runs inline, so the new latency is readable as soon as process returns.
TEST(Vst3Process, ProcessorLatencyMessageOnTheMainThreadRestartsAtOnce) {
  auto instance = preparedTestPlugin(kGainClassId, 2);
  EXPECT_EQ(instance->latencySamples(), 0u);
  instance->performEdit(kLatencyParam, 0.5);
  runBlock(*instance, 2);
  EXPECT_EQ(instance->latencySamples(), 500u);
}

// With no controller, the latency edit alone changes nothing. A restart without kLatencyChanged
// leaves the reported latency at 0; only a restart with that bit set rereads it and picks up 250.
TEST(Vst3Process, OnlyTheLatencyFlagRereadsTheLatency) {
  // Without a controller nothing restarts the component on its own.
  auto instance = preparedTestPlugin(kNoControllerClassId, 2);
  instance->performEdit(kLatencyParam, 0.25);
  runBlock(*instance, 2);
  EXPECT_EQ(instance->latencySamples(), 0u);
  instance->restartComponent(kParamValuesChanged);
  EXPECT_EQ(instance->latencySamples(), 0u);
  instance->restartComponent(kLatencyChanged | kParamValuesChanged);
  EXPECT_EQ(instance->latencySamples(), 250u);
}

TEST(Vst3Process, TraceLinesFollowTheHandlerCallbacks) {
  auto instance = preparedTestPlugin(kNoControllerClassId, 2);
  // The trace flag is global, so it is switched off again right after capture to keep other tests
  // quiet.
  gVst3Trace = true;
  testing::internal::CaptureStderr();
  instance->performEdit(7, 0.5);
  instance->restartComponent(kLatencyChanged);
  instance->setDirty(true);
  instance->requestOpenEditor("editor");
  std::string printed = testing::internal::GetCapturedStderr();
  gVst3Trace = false;
  // The restart flags are printed in hex, the edit value with six decimals, and requestOpenEditor
  // without its argument.
  EXPECT_EQ(printed,
            "[vst3 trace] LM No Controller performEdit 7 = 0.500000\n"
            "[vst3 trace] LM No Controller restartComponent 0x8\n"
            "[vst3 trace] LM No Controller setDirty 1\n"
            "[vst3 trace] LM No Controller requestOpenEditor\n");
}

}  // namespace
}  // namespace lm::test
