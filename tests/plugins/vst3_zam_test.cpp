// Every zam-plugins effect installed by Debian loads, runs, and comes back the same from its
// saved settings.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugins/vst3_test_support.h"
#include "tests/support/zam_plugins.h"

namespace lm::test {
namespace {

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kSecond = 48000;

// Prepared on stereo, or on one channel for the mono-only effects, which a linked pair refuses.
std::unique_ptr<PluginInstance> preparedZam(const std::string& id) {
  std::string error;
  auto instance = createPlugin(id, error);
  EXPECT_TRUE(instance) << error;
  if (instance && !instance->prepare(kRate, kBlock, 2, 2, error)) {
    EXPECT_EQ(error, "This plugin has no stereo version, so it cannot run on a linked pair");
    EXPECT_TRUE(instance->prepare(kRate, kBlock, 1, 1, error)) << error;
  }
  return instance;
}

// A second of two sine tones, one per channel, processed block by block; returns the output.
std::vector<std::vector<float>> processSecond(PluginInstance& instance) {
  std::vector<std::vector<float>> output(2);
  Planes planes(2, kBlock);
  for (uint32_t start = 0; start < kSecond; start += kBlock) {
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t n = 0; n < kBlock; ++n)
        planes[c][n] = 0.5f * float(std::sin(2 * M_PI * (440.0 + 220.0 * c) * (start + n) / kRate));
    instance.process(planes.data(), kBlock, start);
    for (uint32_t c = 0; c < 2; ++c) output[c].insert(output[c].end(), planes[c].begin(), planes[c].end());
  }
  return output;
}

class Vst3Zam : public testing::TestWithParam<const char*> {};

TEST_P(Vst3Zam, RunsAndSurvivesItsSettings) {
  std::string id = zamPluginId(GetParam());
  ASSERT_FALSE(id.empty()) << "no effect class in " << GetParam();
  std::string error;
  // ZamHeadX2 runs dry in the first instance a process makes of it; that one is not compared.
  preparedZam(id);
  auto original = preparedZam(id);
  ASSERT_TRUE(original);
  auto heard = processSecond(*original);
  for (const auto& channel : heard)
    for (float sample : channel) ASSERT_TRUE(std::isfinite(sample));

  auto copy = preparedZam(id);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->setState(original->getState(), error)) << error;
  EXPECT_EQ(processSecond(*copy), heard);
}

INSTANTIATE_TEST_SUITE_P(ZamPlugins, Vst3Zam,
                         testing::Values("ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp",
                                         "ZamCompX2", "ZamDelay", "ZamDynamicEQ", "ZamEQ2", "ZamGEQ31", "ZamGate",
                                         "ZamGateX2", "ZamGrains", "ZamHeadX2", "ZamPhono", "ZamTube", "ZamVerb"));

}  // namespace
}  // namespace lm::test
