// Every zam-plugins effect installed by Debian loads, runs, and comes back the same from its
// saved settings.
#include <gtest/gtest.h>

#include <cmath>

#include "core/thread_checks.h"
#include "tests/plugins/vst3_test_support.h"
#include "tests/support/zam_plugins.h"

namespace lm::test {
namespace {

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 512;
// A second, in whole blocks.
constexpr uint32_t kSecond = (48000 + kBlock - 1) / kBlock * kBlock;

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

// A second of two sine tones, one per channel.
std::vector<std::vector<float>> sineSecond() {
  std::vector<std::vector<float>> channels(2, std::vector<float>(kSecond));
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t n = 0; n < kSecond; ++n)
      channels[c][n] = 0.5f * float(std::sin(2 * M_PI * (440.0 + 220.0 * c) * n / kRate));
  return channels;
}

// The sine second processed block by block; returns the output. A block the plugin refuses is
// reported on standard error, which is kept in `diagnostics`.
std::vector<std::vector<float>> processSecond(PluginInstance& instance, std::string& diagnostics) {
  const auto input = sineSecond();
  std::vector<std::vector<float>> output(2);
  Planes planes(2, kBlock);
  testing::internal::CaptureStderr();
  AudioThreadScope audio;  // this thread plays the audio thread
  for (uint32_t start = 0; start < kSecond; start += kBlock) {
    for (uint32_t c = 0; c < 2; ++c) std::copy_n(input[c].begin() + start, kBlock, planes[c].begin());
    instance.process(planes.data(), kBlock, start);
    for (uint32_t c = 0; c < 2; ++c) output[c].insert(output[c].end(), planes[c].begin(), planes[c].end());
  }
  diagnostics = testing::internal::GetCapturedStderr();
  return output;
}

// Root mean square of the sample-wise difference over both channels.
double rmsDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  double sum = 0;
  size_t count = 0;
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t i = 0; i < a[c].size(); ++i, ++count) sum += double(a[c][i] - b[c][i]) * (a[c][i] - b[c][i]);
  return count ? std::sqrt(sum / double(count)) : 0;
}

struct ZamCase {
  const char* name;
  // At default settings, on the sine second (0.5 peak): the compressors stay under their
  // thresholds and the equalisers are flat, so they hand back the input to within rounding;
  // the others change it by 0.03 to 0.7 root mean square.
  bool changesSignal;
};

class Vst3Zam : public testing::TestWithParam<ZamCase> {};

// Every effect runs without a processing error and its saved settings reproduce its sound.
// Those that change the signal at their default settings must be heard to change it: a host
// that never ran them, or whose blocks they refused, would hand the input back.
TEST_P(Vst3Zam, RunsAndSurvivesItsSettings) {
  std::string id = zamPluginId(GetParam().name);
  ASSERT_FALSE(id.empty()) << "no effect class in " << GetParam().name;
  std::string error, diagnostics;
  // ZamHeadX2 runs dry in the first instance a process makes of it; that one is not compared.
  preparedZam(id);
  auto original = preparedZam(id);
  ASSERT_TRUE(original);
  auto heard = processSecond(*original, diagnostics);
  EXPECT_EQ(diagnostics.find("process error"), std::string::npos) << diagnostics;
  for (const auto& channel : heard)
    for (float sample : channel) ASSERT_TRUE(std::isfinite(sample));
  if (GetParam().changesSignal) {
    EXPECT_GT(rmsDifference(heard, sineSecond()), 0.01);
  }

  auto copy = preparedZam(id);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->setState(original->getState(), error)) << error;
  EXPECT_EQ(processSecond(*copy, diagnostics), heard);
}

INSTANTIATE_TEST_SUITE_P(ZamPlugins, Vst3Zam,
                         testing::Values(ZamCase{"ZaMaximX2", true}, ZamCase{"ZaMultiComp", false},
                                         ZamCase{"ZaMultiCompX2", false}, ZamCase{"ZamAutoSat", true},
                                         ZamCase{"ZamComp", false}, ZamCase{"ZamCompX2", false},
                                         ZamCase{"ZamDelay", true}, ZamCase{"ZamDynamicEQ", false},
                                         ZamCase{"ZamEQ2", false}, ZamCase{"ZamGEQ31", false},
                                         ZamCase{"ZamGate", true}, ZamCase{"ZamGateX2", true},
                                         ZamCase{"ZamGrains", true}, ZamCase{"ZamHeadX2", true},
                                         ZamCase{"ZamPhono", true}, ZamCase{"ZamTube", true},
                                         ZamCase{"ZamVerb", true}),
                         [](const testing::TestParamInfo<ZamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lm::test
