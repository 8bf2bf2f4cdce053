// The mixer's arithmetic: the equal-power start, glides with their 5 ms time constant (gains
// per frame, routes and bus coefficients per quantum), snapping, buses, meters, routes to
// more than two outputs, and the "mixer" request's refusals.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/mixer_request.h"

namespace lm::test {
namespace {

constexpr double kRate = 48000;
constexpr float kCentre = 0.70710677f;

Json parse(const std::string& text) {
  std::string err;
  return Json::parse(text, err);
}

class MixerTest : public testing::Test {
 protected:
  // lanes x frames of one constant value per lane.
  std::vector<float> constant(const std::vector<float>& perLane, uint32_t frames) {
    std::vector<float> in;
    for (uint32_t f = 0; f < frames; ++f) in.insert(in.end(), perLane.begin(), perLane.end());
    return in;
  }
  // Renders `in` in quanta of 128 frames; returns the interleaved outputs.
  std::vector<float> render(const std::vector<float>& in) {
    const uint32_t frames = uint32_t(in.size() / mixer->lanes());
    std::vector<float> out(size_t(frames) * mixer->outs());
    for (uint32_t done = 0; done < frames; done += kMixQuantumFrames) {
      const uint32_t n = std::min(frames - done, kMixQuantumFrames);
      mixer->renderQuantum(in.data() + size_t(done) * mixer->lanes(), n, out.data() + size_t(done) * mixer->outs());
    }
    return out;
  }
  void apply(const std::string& request) {
    std::string err;
    *targets = MixTargets();
    ASSERT_TRUE(readMixerRequest(parse(request), *targets, err)) << err;
    mixer->setTargets(*targets);
  }

  std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>();
  std::unique_ptr<MixTargets> targets = std::make_unique<MixTargets>();
};

TEST_F(MixerTest, AFreshLaneIsCentredAtEqualPower) {
  mixer->configure(1, kRate, false, 2);
  std::vector<float> out = render(constant({1.0f}, 4));
  for (float v : out) EXPECT_EQ(v, kCentre);
}

// One lane panned hard left from the centre: each 128-frame quantum moves the route by the
// quantum's share of a 5 ms glide, and holds it within the quantum.
TEST_F(MixerTest, RoutesGlidePerQuantumWithAFiveMillisecondTimeConstant) {
  mixer->configure(1, kRate, false, 2);
  apply(R"({"gains":[1],"panL":[1],"panR":[0]})");
  std::vector<float> out = render(constant({1.0f}, 128 * 6));
  const double keep = std::exp(-128 / (kRate * 0.005));
  for (uint32_t q = 0; q < 6; ++q) {
    const double left = 1 - (1 - kCentre) * std::pow(keep, q + 1), right = kCentre * std::pow(keep, q + 1);
    for (uint32_t f = q * 128; f < (q + 1) * 128; ++f) {
      ASSERT_NEAR(out[2 * f], left, 2e-6) << "frame " << f;
      ASSERT_NEAR(out[2 * f + 1], right, 2e-6) << "frame " << f;
    }
  }
}

TEST_F(MixerTest, GainsGlidePerFrameWithAFiveMillisecondTimeConstant) {
  mixer->configure(1, kRate, true, 2);
  apply(R"({"gains":[1],"panL":[1],"panR":[0]})");  // snaps: the first targets apply at once
  apply(R"({"gains":[0],"panL":[1],"panR":[0]})");
  std::vector<float> out = render(constant({1.0f}, 480));
  const double keep = std::exp(-1 / (kRate * 0.005));
  for (uint32_t f : {0u, 1u, 100u, 239u, 479u}) EXPECT_NEAR(out[2 * f], std::pow(keep, f + 1), 1e-5) << f;
  EXPECT_NEAR(out[2 * 239], std::exp(-1.0), 1e-4);  // one time constant: 240 frames
  for (uint32_t f = 0; f < 480; ++f) ASSERT_EQ(out[2 * f + 1], 0.0f);
}

TEST_F(MixerTest, OutputGainsGlidePerFrame) {
  mixer->configure(1, kRate, true, 2);
  apply(R"({"gains":[1],"panL":[1],"panR":[1],"outGain":[1,1]})");
  apply(R"({"gains":[1],"panL":[1],"panR":[1],"outGain":[0.5,1]})");
  std::vector<float> out = render(constant({1.0f}, 240));
  EXPECT_NEAR(out[2 * 239], 0.5 + 0.5 * std::exp(-1.0), 1e-4);
  EXPECT_EQ(out[2 * 239 + 1], 1.0f);
}

TEST_F(MixerTest, TargetsForAnotherLaneCountAreIgnored) {
  mixer->configure(2, kRate, true, 2);
  apply(R"({"gains":[1],"panL":[1],"panR":[0]})");
  std::vector<float> out = render(constant({1.0f, 0.0f}, 1));
  EXPECT_EQ(out[0], kCentre);
  EXPECT_EQ(out[1], kCentre);
}

// Two lanes kept off the outputs feed a bus on the left: slot 2 names no lane of the stream
// and counts as empty. Buses sum the lanes after their gains.
TEST_F(MixerTest, BusesSumChosenLanesAfterTheirGains) {
  mixer->configure(2, kRate, true, 2);
  apply(R"({"gains":[1,0.5,2],"panL":[0,0,1],"panR":[0,0,0],
            "busFrom":[0,1,5,-1],"busCoef":[0.5,0.25,9,9],"busInputs":4})");
  ASSERT_EQ(mixer->buses(), 1u);
  std::vector<float> out = render(constant({0.4f, 0.8f}, 1));
  EXPECT_FLOAT_EQ(out[0], 2 * (0.5f * 0.4f + 0.25f * 0.5f * 0.8f));
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(mixer->preMeter(2), 0.3f);
  EXPECT_FLOAT_EQ(mixer->postMeter(2), 0.6f);
}

TEST_F(MixerTest, ANewCoefficientGlidesWhileNewWiringJumpsAndResetsTheMeters) {
  mixer->configure(2, kRate, true, 2);
  apply(R"({"gains":[1,1,1],"panL":[0,0,1],"panR":[0,0,0],"busFrom":[0,1],"busCoef":[0.5,0],"busInputs":2})");
  render(constant({1.0f, 0.25f}, 1));
  EXPECT_FLOAT_EQ(mixer->preMeter(2), 0.5f);

  apply(R"({"gains":[1,1,1],"panL":[0,0,1],"panR":[0,0,0],"busFrom":[0,1],"busCoef":[1,0],"busInputs":2})");
  std::vector<float> out = render(constant({1.0f, 0.25f}, 1));
  const float d = float(1 - std::exp(-1 / (kRate * 0.005)));
  EXPECT_NEAR(out[0], 0.5f + 0.5f * d, 1e-6);  // glides
  EXPECT_FLOAT_EQ(mixer->preMeter(2), out[0]);  // the meter kept its peak (0.5 < out[0])

  apply(R"({"gains":[1,1,1],"panL":[0,0,1],"panR":[0,0,0],"busFrom":[1,0],"busCoef":[1,0],"busInputs":2})");
  EXPECT_EQ(mixer->preMeter(2), 0.0f);  // rewired: meters start again
  out = render(constant({1.0f, 0.25f}, 1));
  EXPECT_FLOAT_EQ(out[0], 0.25f);  // jumped to the new lane at full coefficient
}

TEST_F(MixerTest, AMutedLaneStillShowsItsLevelBeforeTheGain) {
  mixer->configure(2, kRate, true, 2);
  apply(R"({"gains":[0,0.5],"panL":[1,1],"panR":[0,1]})");
  std::vector<float> out = render(constant({0.9f, -0.6f}, 3));
  EXPECT_FLOAT_EQ(mixer->preMeter(0), 0.9f);
  EXPECT_EQ(mixer->postMeter(0), 0.0f);
  EXPECT_FLOAT_EQ(mixer->preMeter(1), 0.6f);
  EXPECT_FLOAT_EQ(mixer->postMeter(1), 0.3f);
  EXPECT_FLOAT_EQ(mixer->outMeter(0), 0.3f);
  EXPECT_FLOAT_EQ(mixer->outMeter(1), 0.3f);
  EXPECT_FLOAT_EQ(mixer->routingLevel(0), 0.5f);  // (|1| + |0|) / 2
  EXPECT_FLOAT_EQ(mixer->routingLevel(1), 1.0f);
  mixer->clearMeters();
  EXPECT_EQ(mixer->preMeter(0), 0.0f);
  EXPECT_EQ(mixer->outMeter(1), 0.0f);
}

TEST_F(MixerTest, ExplicitRoutesReachOutputsBeyondTheFirstTwo) {
  mixer->configure(2, kRate, true, 6);
  ASSERT_EQ(mixer->outs(), 6u);
  apply(R"({"gains":[1,1],"panL":[0,0],"panR":[0,0],"outs":4,
            "route":[0,0,0,1, 0,0.5,0,0]})");
  std::vector<float> out = render(constant({0.8f, 0.4f}, 1));
  EXPECT_EQ(out, (std::vector<float>{0, 0.2f, 0, 0.8f, 0, 0}));
  EXPECT_EQ(mixer->routingLevel(0), 1.0f);  // the largest of its routes with more than two outputs
}

TEST_F(MixerTest, OutputCountsAreClampedToTwoAndThirtyTwo) {
  mixer->configure(200, kRate, true, 1);
  EXPECT_EQ(mixer->lanes(), 128u);
  EXPECT_EQ(mixer->outs(), 2u);
  mixer->configure(0, kRate, true, 64);
  EXPECT_EQ(mixer->lanes(), 1u);
  EXPECT_EQ(mixer->outs(), 32u);
}

TEST(MixerRequest, RefusalsAndBusCounts) {
  std::string gains130 = R"({"gains":[)";
  for (int i = 0; i < 130; ++i) gains130 += i ? ",1" : "1";
  gains130 += R"(],"panL":[],"panR":[]})";
  struct Case {
    std::string request;
    std::string error;  // "" when accepted
    uint32_t lanes = 0, buses = 0;
  } cases[] = {
      {R"({"gains":[],"panL":[],"panR":[]})", "Bad mixer state"},
      {gains130, "Bad mixer state"},
      {R"({"gains":[1,1],"panL":[1],"panR":[0,1]})", "Bad mixer state"},
      {R"({"gains":[1],"panL":[1],"panR":[0],"outs":33,"route":[]})", "Bad mixer route"},
      {R"({"gains":[1,1],"panL":[1,1],"panR":[0,1],"outs":3,"route":[1,0,0]})", "Bad mixer route"},
      {R"({"gains":[1],"panL":[1],"panR":[0],"busFrom":[0],"busCoef":[1],"busInputs":1})", "Bad mixer buses"},
      {R"({"gains":[1,1,1],"panL":[1,1,1],"panR":[0,1,1],"busFrom":[0,1],"busCoef":[1,1],"busInputs":1})", "", 1, 2},
      {R"({"gains":[1,1],"panL":[1,1],"panR":[0,1],"busFrom":[0,1,0,1,0,1,0],"busCoef":[1,1,1,1,1,1,1],"busInputs":3})",
       "", 2, 0},
      {R"({"gains":[1,1],"panL":[1,1],"panR":[0,1],"busFrom":[0],"busCoef":[1,1]})", "", 2, 0},
      {R"({"gains":[1,1],"panL":[1,1],"panR":[0,1],"busFrom":[0],"busCoef":[1],"busInputs":33})", "", 2, 0},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<MixTargets>();
    std::string err;
    const bool ok = readMixerRequest(parse(c.request), *t, err);
    EXPECT_EQ(ok ? "" : err, c.error) << c.request;
    if (ok) {
      EXPECT_EQ(t->lanes, c.lanes) << c.request;
      EXPECT_EQ(t->buses, c.buses) << c.request;
    }
  }
}

}  // namespace
}  // namespace lm::test
