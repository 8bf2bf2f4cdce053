// Blocks through chains: sub-blocks, input gains, FuMa scaling, orders, bypass, preparation.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/engine_fixture.h"

namespace lm::test {
namespace {

class Processing : public EngineTest {
 protected:
  // Every test here can use the pass-through plugin "fx".
  void SetUp() override { host.add("fx"); }
};

TEST_F(Processing, BlocksThatDoNotMatchOrNeedNoWorkAreLeftAlone) {
  prepare(2);
  Block untouched = impulses(2, 8);
  EXPECT_EQ(run(untouched).samples, untouched.samples);  // no chains, no latency

  // Even with a doubling chain set, a three-channel block does not match the two prepared channels
  // and passes unchanged.
  host.add("x2", {.gain = 2});
  set({.key = 0, .inserts = {slot("a", "x2")}});
  Block threeChannels = impulses(3, 8);
  EXPECT_EQ(run(threeChannels).samples, threeChannels.samples);
}

TEST_F(Processing, LongBlocksRunInSubBlocksOfAtMostMaxFrames) {
  prepare(1, 4096);
  set({.key = 0, .inserts = {slot("a", "fx")}});
  // With a 4096-frame maximum, 10000 frames split into 4096, 4096 and 1808. The start position
  // 1000 advances by each sub-block's frames, while -1 is handed to every sub-block as it is.
  run(Block(1, 10000), 1000);
  run(Block(1, 10000), -1);
  FakePlugin* plugin = host.live("fx");
  ASSERT_EQ(plugin->calls(), 6u);
  const std::vector<uint32_t> frames = {4096, 4096, 1808, 4096, 4096, 1808};
  const std::vector<double> positions = {1000, 5096, 9192, -1, -1, -1};
  for (size_t call = 0; call < 6; ++call) {
    EXPECT_EQ(plugin->framesOfCall(call), frames[call]);
    EXPECT_EQ(plugin->positionOfCall(call), positions[call]);
  }
}

TEST_F(Processing, PrepareUsesAtLeast64Frames) {
  prepare(1, 16);
  EXPECT_EQ(engine.maxFrames(), 64u);
}

TEST_F(Processing, InputGainChangesRampOverOneSubBlockAndUnityTurnsTheStageOff) {
  prepare(1);
  set({.key = 0, .inserts = {slot("a", "fx")}});
  Block ones(1, 4);
  ones.fillChannel(0, 1.0f);

  engine.setChainInputGains(0, {0.5f});
  // The gain moves from 1 to 0.5 in four equal steps, 1 - 0.5 * (j + 1) / 4, ending on the target
  // and holding there from the next block.
  EXPECT_EQ(run(ones).samples, (std::vector<float>{0.875f, 0.75f, 0.625f, 0.5f}));
  EXPECT_EQ(run(ones).samples, std::vector<float>(4, 0.5f));

  engine.setChainInputGains(0, {1.0f});
  EXPECT_EQ(run(ones).samples, (std::vector<float>{0.625f, 0.75f, 0.875f, 1.0f}));
  // Once the ramp has reached unity the target list is emptied, so the gain stage no longer runs.
  EXPECT_TRUE(engine.findChain(0)->gainTarget.empty());
  EXPECT_EQ(run(ones).samples, std::vector<float>(4, 1.0f));
}

TEST_F(Processing, OfflineGainChangesApplyAtOnce) {
  // Prepared for offline use, a gain change applies fully from the first frame.
  prepare(1, 512, true);
  set({.key = 0, .inserts = {slot("a", "fx")}});
  engine.setChainInputGains(0, {0.25f});
  Block ones(1, 4);
  ones.fillChannel(0, 1.0f);
  EXPECT_EQ(run(ones).samples, std::vector<float>(4, 0.25f));
}

// First-order input in FuMa scaling reaches the plugins as SN3D (W times the square root of
// 2) and leaves as it came, except what a decoder made of it: its outputs stay SN3D, and the
// dry input a keep-inputs decoder passes on is FuMa again. Channel c carries 0.5 + c.
TEST_F(Processing, FumaInputIsScaledToSn3dForThePluginsAndBackAfterwards) {
  constexpr float w = 0.5f * 1.4142135f;  // channel 0 as SN3D
  host.addFailing("missing", "gone");
  host.add("decoder", {.decoderOutputs = 2});
  struct Case {
    const char* name;
    ChainRequest chain;
    std::vector<float> pluginInput;  // what the plugin got on its channels 0 and 1
    std::vector<float> out;          // per channel
  } cases[] = {
      {"no live plugin",
       {.key = 0x10000, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "missing")}, .layout = "foa", .fuma = true},
       {}, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}},
      {"effect",
       {.key = 0x10000, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "fx")}, .layout = "foa", .fuma = true},
       {w, 1.5f}, {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}},
      {"decoder",
       {.key = 0x10000, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "decoder")}, .outChannels = {4, 5},
        .layout = "foa", .fuma = true, .outLayout = "stereo"},
       {w, 1.5f}, {w, 2 * w, 0, 0, w, 2 * w}},
      {"keep-inputs decoder",
       {.key = 0x10000, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "decoder")}, .outChannels = {4, 5},
        .layout = "foa", .fuma = true, .outLayout = "stereo", .keepInputs = true},
       {w, 1.5f}, {0.5f, 1.5f, 2.5f, 3.5f, w, 2 * w}},
  };
  // Each case starts from a cleared engine prepared for six channels, so no chain from the
  // previous case remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.clearAll();
    prepare(6);
    set(c.chain);
    Block in(6, 2);
    for (uint32_t ch = 0; ch < 6; ++ch) in.fillChannel(ch, 0.5f + static_cast<float>(ch));
    Block out = run(in);
    // Without a live plugin nothing is scaled, and an effect's output returns to FuMa. A decoder
    // writes w and 2 * w raw to channels 4 and 5, folds them onto channels 0 and 1 and clears
    // channels 2 and 3. A keep-inputs decoder leaves channels 0 to 3 as they came.
    for (uint32_t ch = 0; ch < 6; ++ch) {
      for (uint32_t j = 0; j < 2; ++j) EXPECT_FLOAT_EQ(out.at(j, ch), c.out[ch]) << "channel " << ch;
    }
    // The case without a live plugin has nothing to inspect.
    if (!c.pluginInput.empty()) {
      const FakePlugin* plugin = host.live(c.chain.inserts[0].pluginId);
      EXPECT_FLOAT_EQ(plugin->lastInput(0), c.pluginInput[0]);
      EXPECT_FLOAT_EQ(plugin->lastInput(1), c.pluginInput[1]);
    }
  }
}

// Channel gains 2 and 3 tell the plugin's channels apart: input 1 on channel 0, 10 on channel 1.
class Orders : public Processing {
 protected:
  void SetUp() override {
    host.add("tagged", {.channelGains = {2, 3}});
    host.add("decoder", {.decoderOutputs = 2});
    prepare(2);
    in.fillChannel(0, 1.0f);
    in.fillChannel(1, 10.0f);
  }
  std::vector<float> firstFrame(const Block& block) { return {block.samples[0], block.samples[1]}; }

  Block in{2, 4};
};

TEST_F(Orders, InputOrderSwapsThePlanesAroundAPlugin) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "tagged")}});
  // Without an order, plugin channel 0 doubles the 1 and channel 1 triples the 10.
  EXPECT_EQ(firstFrame(run(in)), (std::vector<float>{2, 30}));
  resend(0, [](ChainRequest& request) { request.inOrder = {1, 0}; });
  // Plugin channel 0 reads plane 1 and its output goes back there.
  EXPECT_EQ(firstFrame(run(in)), (std::vector<float>{3, 20}));
}

TEST_F(Orders, DecoderOutputsLandInPlaneOrderUnlessAnOutputOrderIsGiven) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")}, .outLayout = "stereo"});
  // The decoder writes input 0 times 1 and times 2 to planes 0 and 1.
  EXPECT_EQ(firstFrame(run(in)), (std::vector<float>{1, 2}));
  resend(0, [](ChainRequest& request) { request.inOrder = {1, 0}; });
  // Decoder input 0 now reads plane 1, so its outputs are 10 and 20.
  EXPECT_EQ(firstFrame(run(in)), (std::vector<float>{10, 20}));
  resend(0, [](ChainRequest& request) { request.outOrder = {1, 0}; });
  // The input order set before still holds, and the output order sends output 0 to plane 1 and
  // output 1 to plane 0.
  EXPECT_EQ(firstFrame(run(in)), (std::vector<float>{20, 10}));
}

TEST_F(Processing, BypassedInsertIsReplacedByADelayOfItsLatency) {
  prepare(2);
  host.add("slow", {.gain = 2, .latency = 64});
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "slow", true)}});
  Block out = run(impulses(2, 128));
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(arrival(out, c), 64);
    EXPECT_EQ(out.at(64, c), 1.0f);  // not processed
  }
}

TEST_F(Processing, DecoderChainWithBypassedFirstInsertRunsOnlyItsBypassDelay) {
  prepare(3);
  host.add("decoder", {.latency = 10, .decoderOutputs = 2});
  host.add("x5", {.gain = 5});
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder", true), slot("b", "x5")},
       .outChannels = {2}, .outLayout = "stereo"});
  Block out = run(impulses(3, 32));
  EXPECT_EQ(arrival(out, 0), 10);
  EXPECT_EQ(arrival(out, 1), 10);
  EXPECT_EQ(out.at(10, 0), 1.0f);
  EXPECT_EQ(out.at(10, 1), 1.0f);
  EXPECT_EQ(arrival(out, 2), -1);  // raw decoder outputs silenced
  // The bypassed first insert ends the chain, so the five-fold insert after it is never called.
  EXPECT_EQ(host.live("x5")->calls(), 0u);

  // Switching the decoder in and out again starts its bypass afresh: impulses still in the
  // bypass delay never come out.
  run(impulses(3, 4));
  engine.setInsertBypass(0, "a", false);
  engine.setInsertBypass(0, "a", true);
  Block silence(3, 32);
  EXPECT_EQ(run(silence).samples, silence.samples);
}

TEST_F(Processing, InsertWithoutPluginPassesAudio) {
  prepare(1);
  host.addFailing("missing", "gone");
  set({.key = 0, .inserts = {slot("a", "missing")}});
  Block in = impulses(1, 4);
  // A plugin that failed to load leaves its insert in place as a pass-through.
  EXPECT_EQ(run(in).samples, in.samples);
}

TEST_F(Processing, BypassedChainAndIdleChainPassAudio) {
  prepare(2);
  host.add("x2", {.gain = 2});
  set({.key = 0, .inserts = {slot("a", "x2")}});
  set({.key = 1, .inserts = {slot("a", "x2")}, .idle = true});
  engine.setChainBypass(0, true);
  Block in = impulses(2, 4);
  // Neither the bypassed chain 0 nor the idle chain 1 applies its doubling.
  EXPECT_EQ(run(in).samples, in.samples);
}

TEST_F(Processing, PrepareRepreparesLivePluginsAndDropsThoseThatFail) {
  prepare(2);
  host.add("x2", {.gain = 2});
  set({.key = 0, .inserts = {slot("a", "x2")}});
  set({.key = 1, .inserts = {slot("a", "fx")}});
  // Makes the fx plugin fail the engine's prepare below.
  host.live("fx")->failNextPrepare();

  std::string warning;
  EXPECT_FALSE(engine.prepare(44100, 256, 2, warning, false));
  EXPECT_EQ(warning, "Fake fx: Cannot prepare");
  // x2 logs the same prepare twice, once before and once from this call. fx is destroyed once, its
  // insert stays with no plugin, and the new sample rate holds despite the failure.
  EXPECT_EQ(host.log.count("prepare x2#1 1>1"), 2);
  EXPECT_EQ(host.log.count("destroy fx#1"), 1);
  ASSERT_NE(engine.findInsert(1, "a"), nullptr);
  EXPECT_EQ(engine.findInsert(1, "a")->plugin, nullptr);
  EXPECT_EQ(engine.sampleRate(), 44100);

  Block out = run(impulses(2, 4));
  // The x2 chain still doubles its impulse, while the insert that lost its plugin passes the other
  // at 1.
  EXPECT_EQ(out.at(0, 0), 2.0f);
  EXPECT_EQ(out.at(0, 1), 1.0f);

  EXPECT_TRUE(engine.prepare(48000, 256, 2, warning, false));
  // A prepare in which every plugin succeeds returns true and empties the warning left by the
  // failed one.
  EXPECT_EQ(warning, "");
}

TEST_F(Processing, KeepInputsDecoderLeavesItsInputsDryAndWritesRawOutputs) {
  prepare(5);
  host.add("decoder", {.latency = 5, .decoderOutputs = 2});
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")}, .outChannels = {2, 3, 4},
       .outLayout = "stereo", .keepInputs = true});
  Block in(5, 16);
  in.at(0, 0) = 1.0f;
  in.at(0, 1) = 3.0f;
  // Channel 4 is an out channel past the decoder's two outputs, so its 7 must not survive.
  in.at(0, 4) = 7.0f;
  Block out = run(in);
  EXPECT_EQ(arrival(out, 0), 5);  // dry input aligned to the decoder
  EXPECT_EQ(out.at(5, 0), 1.0f);
  EXPECT_EQ(out.at(5, 1), 3.0f);
  EXPECT_EQ(out.at(5, 2), 1.0f);  // decoder output k = (k + 1) * input 0
  EXPECT_EQ(out.at(5, 3), 2.0f);
  EXPECT_EQ(arrival(out, 4), -1);  // beyond the decoder's outputs
}

TEST_F(Processing, ResetClearsPluginsAndDelays) {
  prepare(2);
  host.add("slow", {.latency = 100});
  set({.key = 0, .inserts = {slot("a", "slow")}});
  run(impulses(2, 50));  // both impulses are still inside delays
  engine.reset();
  // Reset reaches the plugin once. The 200 silent frames outlast the 100-frame latency, so a held
  // impulse would show.
  EXPECT_EQ(host.log.count("reset slow#1"), 1);
  Block silence(2, 200);
  EXPECT_EQ(run(silence).samples, silence.samples);
}

// The dry path of a keep-inputs decoder and a mix source's direct delay hold audio as well;
// after a reset nothing of the old stream may come out of them.
TEST_F(Processing, ResetAlsoSilencesDryAndDirectPaths) {
  host.add("decoder", {.latency = 100, .decoderOutputs = 2});
  host.add("bus", {.latency = 100});
  host.add("plain");
  struct Case {
    const char* name;
    std::function<void()> build;
  } cases[] = {
      {"keep-inputs decoder",
       [&] {
         set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")}, .decoderOut = 2, .outChannels = {2, 3},
              .keepInputs = true});
       }},
      {"mix source",
       [&] {
         set({.key = 0, .channels = {0}, .inserts = {slot("a", "plain")}});
         set({.key = 0x20000, .channels = {2}, .inserts = {slot("a", "bus")}, .mixFrom = {{0}}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.clearAll();
    prepare(4);
    c.build();
    // Both setups delay by 100 frames. The 64-frame loud block is therefore still held inside when
    // reset is called, and the 256 silent frames after it would reveal anything left over.
    ASSERT_EQ(engine.latency(), 100u);
    Block loud(4, 64);
    loud.fillChannel(0, 1.0f);
    run(loud);
    engine.reset();
    Block silence(4, 256);
    EXPECT_EQ(run(silence).samples, silence.samples);
  }
}

}  // namespace
}  // namespace lm::test
