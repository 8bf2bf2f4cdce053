// LV2 plugins Debian installs: zam-plugins' LV2 builds against their VST 3 builds, and x42 and
// dragonfly effects whose settings must bring back their sound.
#include <gtest/gtest.h>

#include "plugins/plugin_format.h"
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/zam_plugins.h"

namespace lm::test {
namespace {

// Through the LV2 format's factory or the registry.
std::unique_ptr<PluginInstance> preparedStereo(const std::string& id) {
  std::string error;
  auto instance = id.starts_with("lv2:") ? createLv2Plugin(id, error) : createPlugin(id, error);
  EXPECT_TRUE(instance) << id << ": " << error;
  if (instance) {
    EXPECT_TRUE(instance->prepare(kLv2Rate, kLv2Frames, 2, 2, error)) << id << ": " << error;
  }
  return instance;
}

double rms(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  double sum = 0;
  size_t count = 0;
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t n = 0; n < a[c].size(); ++n, ++count) sum += double(a[c][n] - b[c][n]) * (a[c][n] - b[c][n]);
  return std::sqrt(sum / double(count));
}

class Lv2Zam : public testing::TestWithParam<const char*> {};

// Loud tones (peaks at +3.5 dB) drive both builds into compression or limiting. ZamCompX2's
// LV2 build has a third, side-chain input, which must not count as a channel; ZaMaximX2 reports
// a latency of 480 frames in both.
TEST_P(Lv2Zam, RendersAsItsVst3BuildDoes) {
  std::string name = GetParam();
  std::string vst3Id = zamPluginId(name);
  ASSERT_FALSE(vst3Id.empty()) << name;
  auto lv2 = preparedStereo("lv2:urn:zamaudio:" + name);
  auto vst3 = preparedStereo(vst3Id);
  ASSERT_TRUE(lv2 && vst3);
  auto lv2Render = renderTones(*lv2, 1.5f);
  auto vst3Render = renderTones(*vst3, 1.5f);
  EXPECT_GT(rms(lv2Render, tones(1.5f)), 0.01) << "the effect must be heard";
  EXPECT_LE(largestDifference(lv2Render, vst3Render), 1e-5f);
  EXPECT_EQ(lv2->latencySamples(), vst3->latencySamples());
  EXPECT_EQ(lv2->vendor(), vst3->vendor());
}

INSTANTIATE_TEST_SUITE_P(ZamPlugins, Lv2Zam, testing::Values("ZamCompX2", "ZaMaximX2"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

struct Effect {
  const char* what;
  std::string uri;
  const char* control;  // set away from its default, so the settings are not the defaults
  double value;
};

class Lv2Effect : public testing::TestWithParam<Effect> {};

TEST_P(Lv2Effect, ChangesTheSignalAndItsSettingsBringItsSoundBack) {
  const Effect& effect = GetParam();
  auto original = preparedStereo("lv2:" + effect.uri);
  ASSERT_TRUE(original);
  std::string error;
  ASSERT_TRUE(original->setState(lv2ControlState(effect.uri, effect.control, effect.value), error)) << error;
  auto heard = renderTones(*original, 0.5f);
  EXPECT_GT(rms(heard, tones(0.5f)), 0.01);

  auto copy = preparedStereo("lv2:" + effect.uri);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->setState(original->getState(), error)) << error;
  EXPECT_LE(largestDifference(renderTones(*copy, 0.5f), heard), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    InstalledEffects, Lv2Effect,
    // Not the dragonfly room reverb: two of its instances at the same settings already render
    // differently (its modulation is seeded per instance), so no settings could bring its sound back.
    testing::Values(Effect{"DragonflyPlate", "urn:dragonfly:plate", "dry_level", 20},
                    Effect{"DragonflyEarly", "urn:dragonfly:early", "dry_level", 20},
                    Effect{"DragonflyHall", "https://github.com/michaelwillis/dragonfly-reverb", "dry_level", 20},
                    Effect{"X42Darc", "http://gareus.org/oss/lv2/darc#stereo", "inputgain", 10},
                    Effect{"X42Fil4", "http://gareus.org/oss/lv2/fil4#stereo", "gain", 6}),
    [](const testing::TestParamInfo<Effect>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace lm::test
