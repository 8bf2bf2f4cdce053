// Mix chains' send ramps and decoder fold-down.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace lm::test {
namespace {

// Weight that the expected fold-down tables below give to every output other than the plain left
// and right ones.
constexpr float h = 0.70710677f;

// Channel 0 (constant 1) is sent into a one-channel mix chain on channel 2.
class MixBus : public EngineTest {
 protected:
  void SetUp() override {
    host.add("fx");
    // Three channels and a 64-frame maximum, so a 128-frame block is processed in two parts.
    prepare(3, 64);
    set({.key = 0x20000, .channels = {2}, .inserts = {slot("a", "fx")}, .mixFrom = {{0}}});
  }
  // Parameter entry 0 carries the send gain and entry 1 the coefficient; the other entries stay
  // zero. Only bus channel 2 is returned, and each call leaves its values committed for the next
  // call to ramp from.
  std::vector<float> send(float gain, float coef, uint32_t frames = 4) {
    std::vector<float> params(27, 0.0f);
    params[0] = gain;
    params[1] = coef;
    return run(source(frames), 0, params.data()).channel(2);
  }
  // Only channel 0 is filled, so channel 2 shows the send of a constant 1.
  Block source(uint32_t frames) {
    Block block(3, frames);
    block.fillChannel(0, 1.0f);
    return block;
  }
};

TEST_F(MixBus, GainRampsAcrossTheBlockFromTheCommittedValue) {
  // Gain 0 gives silence whatever the coefficient. The second call ramps the gain linearly from
  // that committed 0, as (j + 1) / 4, with the coefficient already at 1. The third call finds both
  // settled.
  EXPECT_EQ(send(0.0f, 1.0f), std::vector<float>(4, 0.0f));
  EXPECT_EQ(send(1.0f, 1.0f), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(send(1.0f, 1.0f), std::vector<float>(4, 1.0f));
}

TEST_F(MixBus, GainAndCoefficientRampingTogetherMultiply) {
  // On a fresh chain both ramp from 0 to 1 together, so frame j gets ((j + 1) / 4)^2: 1/16, 4/16,
  // 9/16, 1.
  EXPECT_EQ(send(1.0f, 1.0f), (std::vector<float>{0.0625f, 0.25f, 0.5625f, 1.0f}));
}

TEST_F(MixBus, RampsSpanTheWholeBlockWhenItIsSplitIntoSubBlocks) {
  std::vector<float> out = send(1.0f, 1.0f, 128);  // two sub-blocks of 64
  for (uint32_t j = 0; j < 128; ++j) {
    // One ramp spans all 128 frames. Frame 63 expects (64 / 128)^2 = 0.25, not the 1 that a ramp
    // per sub-block would reach.
    const float t = static_cast<float>(j + 1) / 128.0f;
    ASSERT_EQ(out[j], t * t) << j;
  }
  EXPECT_EQ(engine.findChain(0x20000)->mixGain, std::vector<float>{1.0f});
}

TEST_F(MixBus, PipeBlocksFadeTheSourcesOut) {
  send(1.0f, 1.0f);
  // A block run without parameters ramps both values back from 1 to 0, so frame j gets ((3 - j) /
  // 4)^2, and the next block stays silent.
  std::vector<float> faded = run(source(4)).channel(2);
  EXPECT_EQ(faded, (std::vector<float>{0.5625f, 0.25f, 0.0625f, 0.0f}));
  EXPECT_EQ(run(source(4)).channel(2), std::vector<float>(4, 0.0f));
}

// The server sets the sources on every "setChain" of a bus; the same sources again must not
// fade the bus in anew, other sources must.
TEST_F(MixBus, SameSourcesKeepTheirSendsNewSourcesFadeIn) {
  send(1.0f, 1.0f);
  // An unchanged request keeps the committed send. A changed source list restarts both ramps from
  // 0, even for channel 0.
  resend(0x20000, [](ChainRequest&) {});
  EXPECT_EQ(send(1.0f, 1.0f), std::vector<float>(4, 1.0f));
  resend(0x20000, [](ChainRequest& request) { request.mixFrom = {0, 1}; });
  EXPECT_EQ(send(1.0f, 1.0f), (std::vector<float>{0.0625f, 0.25f, 0.5625f, 1.0f}));
}

TEST_F(MixBus, SourcesOutsideTheEngineSkipTheChain) {
  // Channel 7 lies outside the three prepared channels, so the whole chain is skipped and channel
  // 2 keeps its 0.5.
  resend(0x20000, [](ChainRequest& request) { request.mixFrom = {0, 7}; });
  Block in = source(4);
  in.fillChannel(2, 0.5f);
  std::vector<float> params(27, 1.0f);
  EXPECT_EQ(run(in, 0, params.data()).samples, in.samples);
}

// A decoder whose output k is (k + 1) times input 0, fed 1 on channel 0: the fold-down shows
// which output went where.
class DecoderFold : public EngineTest {
 protected:
  Block decode(uint32_t outputs, const ChainRequest& request, uint32_t channels = 10) {
    host.add("decoder", {.decoderOutputs = outputs});
    prepare(channels);
    set(request);
    Block in(channels, 2);
    in.fillChannel(0, 1.0f);
    // Every other channel carries 9, so an input left standing where a decoder output or silence
    // is expected shows up.
    for (uint32_t c = 1; c < channels; ++c) in.fillChannel(c, 9.0f);
    return run(in);
  }
  static float folded(const std::vector<float>& coefficients) {
    float sum = 0.0f;
    // Output k carries k + 1, so the fold is the sum of (k + 1) * c[k]; for example {1, 0, h, 0}
    // gives 1 + 3h.
    for (size_t k = 0; k < coefficients.size(); ++k) sum += static_cast<float>(k + 1) * coefficients[k];
    return sum;
  }
};

TEST_F(DecoderFold, DefaultCoefficientsByDecoderWidth) {
  struct Case {
    uint32_t outputs;
    std::vector<float> left, right;
  };
  const std::vector<Case> cases = {
      {1, {1}, {1}},
      {2, {1, 0}, {0, 1}},
      {4, {1, 0, h, 0}, {0, 1, 0, h}},
      {5, {1, 0, h, h, 0}, {0, 1, h, 0, h}},
      {6, {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},  // LFE dropped
      {8, {1, 0, h, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h, 0, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs);
    Block out = decode(c.outputs, {.key = 0, .channels = {0, 1, 2}, .inserts = {slot("a", "decoder")},
                                   .decoderOut = c.outputs, .outChannels = {3, 4, 5, 6, 7, 8, 9}});
    EXPECT_FLOAT_EQ(out.at(1, 0), folded(c.left));
    EXPECT_FLOAT_EQ(out.at(1, 1), folded(c.right));
    // Channel 2 belongs to the chain but gets no fold-down, so its 9 is cleared.
    EXPECT_EQ(out.at(1, 2), 0.0f);
    for (uint32_t k = 0; k < 7; ++k) {
      // Raw outputs fill channels 3 to 9 in order, and channels past the decoder's width stay
      // silent; width 1 leaves only channel 3 at 1.
      EXPECT_EQ(out.at(1, 3 + k), k < c.outputs ? static_cast<float>(k + 1) : 0.0f) << k;
    }
  }
}

TEST_F(DecoderFold, GivenCoefficientsApplyOnlyWhenTheyMatchTheDecoder) {
  Block custom = decode(4, {.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")},
                            .outLayout = "quad", .foldL = {0, 0, 0, 1}, .foldR = {1, 0, 0, 0}});
  // Left takes only output 3, which carries 4; right takes only output 0, which carries 1.
  EXPECT_EQ(custom.at(0, 0), 4.0f);
  EXPECT_EQ(custom.at(0, 1), 1.0f);

  // Three coefficients fit the "lcr" layout but not a decoder that delivers four outputs.
  Block fallback = decode(4, {.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")},
                              .decoderOut = 4, .outLayout = "lcr", .foldL = {0, 0, 1}, .foldR = {0, 0, 1}});
  // The mismatched coefficients are dropped and the four-output defaults apply instead.
  EXPECT_FLOAT_EQ(fallback.at(0, 0), folded({1, 0, h, 0}));
  EXPECT_FLOAT_EQ(fallback.at(0, 1), folded({0, 1, 0, h}));
}

TEST_F(DecoderFold, BypassedDecoderChainPassesItsInputAndSilencesRawOutputs) {
  host.add("decoder", {.latency = 4, .decoderOutputs = 2});
  prepare(3);
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder")}, .outChannels = {2}, .outLayout = "stereo"});
  engine.setChainBypass(0, true);
  Block out = run(impulses(3, 16));
  // The bypassed decoder's inputs come out unchanged after its 4-frame latency.
  EXPECT_EQ(arrival(out, 0), 4);
  EXPECT_EQ(arrival(out, 1), 4);
  EXPECT_EQ(out.at(4, 1), 1.0f);
  EXPECT_EQ(arrival(out, 2), -1);
}

}  // namespace
}  // namespace lm::test
