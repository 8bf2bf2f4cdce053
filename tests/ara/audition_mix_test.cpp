// The audition's mix: every source heard at 1/sqrt(n) together, a monitored one at full gain.
#include "ara/audition_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lm {
namespace {

TEST(AuditionMix, GainDependsOnMonitorAndSourceCount) {
  struct Case {
    int monitor;
    size_t sources;
    float gain;
  } cases[] = {
      {-1, 2, 1.0f / std::sqrt(2.0f)}, {-1, 1, 1.0f}, {-1, 4, 0.5f}, {1, 2, 1.0f}, {0, 1, 1.0f}, {-1, 0, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(auditionGain(c.monitor, c.sources), c.gain) << c.monitor << " " << c.sources;
}

TEST(AuditionMix, AddsASourceToBothChannels) {
  const std::vector<float> mono = {1, 2, 3};
  std::vector<float> out = {10, 20, 10, 20, 10, 20};
  addToStereo(mono.data(), 3, 0.5f, out.data());
  EXPECT_EQ(out, (std::vector<float>{10.5f, 20.5f, 11, 21, 11.5f, 21.5f}));
}

}  // namespace
}  // namespace lm
