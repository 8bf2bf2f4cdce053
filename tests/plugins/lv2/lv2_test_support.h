#pragma once
// Shared by the LV2 host tests: our test bundle's plugins, created and prepared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/thread_checks.h"
#include "plugins/lv2/lv2_format.h"
#include "tests/support/planes.h"

namespace lm::test {

inline const std::string kLv2Gain = "lv2:urn:lm-test:lv2:gain";
inline const std::string kLv2InPlaceBroken = "lv2:urn:lm-test:lv2:in-place-broken";
inline const std::string kLv2Stateful = "lv2:urn:lm-test:lv2:stateful";

constexpr double kLv2Rate = 48000;
constexpr uint32_t kLv2Frames = 256;

// Created, and prepared on `channels` channels unless 0; fails the test when it cannot be.
inline std::unique_ptr<PluginInstance> lv2Plugin(const std::string& id, uint32_t channels = 0, bool offline = false) {
  std::string error;
  auto instance = createLv2Plugin(id, error);
  EXPECT_TRUE(instance) << error;
  if (!instance) return nullptr;
  instance->setOffline(offline);
  if (channels != 0) {
    EXPECT_TRUE(instance->prepare(kLv2Rate, kLv2Frames, channels, channels, error)) << error;
  }
  return instance;
}

// A test signal of kLv2Frames frames, processed in place.
inline Planes runLv2Block(PluginInstance& instance, uint32_t channels) {
  Planes planes = Planes::testSignal(channels, kLv2Frames);
  AudioThreadScope audioThread;
  instance.process(planes.data(), kLv2Frames, -1);
  return planes;
}

}  // namespace lm::test

namespace lm::test {

constexpr uint32_t kToneBlocks = 375;  // two seconds

// Two seconds of two tones at `amplitude`, one per channel.
inline std::vector<std::vector<float>> tones(float amplitude) {
  std::vector<std::vector<float>> channels(2, std::vector<float>(kToneBlocks * kLv2Frames));
  for (uint32_t c = 0; c < 2; ++c)
    for (size_t n = 0; n < channels[c].size(); ++n)
      channels[c][n] = amplitude * float(std::sin(2 * M_PI * (440.0 + 220.0 * c) * double(n) / kLv2Rate));
  return channels;
}

// The tones run through `instance` block by block; returns the output channels.
inline std::vector<std::vector<float>> renderTones(PluginInstance& instance, float amplitude) {
  std::vector<std::vector<float>> output = tones(amplitude);
  Planes planes(2, kLv2Frames);
  AudioThreadScope audioThread;
  for (uint32_t start = 0; start < output[0].size(); start += kLv2Frames) {
    for (uint32_t c = 0; c < 2; ++c) std::copy_n(output[c].begin() + start, kLv2Frames, planes[c].begin());
    instance.process(planes.data(), kLv2Frames, -1);
    for (uint32_t c = 0; c < 2; ++c) std::copy_n(planes[c].begin(), kLv2Frames, output[c].begin() + start);
  }
  return output;
}

// The largest sample-wise difference of two renders, interleaved or plane by plane.
inline float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}
inline float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  EXPECT_EQ(a.size(), b.size());
  float largest = 0;
  for (size_t c = 0; c < std::min(a.size(), b.size()); ++c) largest = std::max(largest, largestDifference(a[c], b[c]));
  return largest;
}

// A state text that sets control inputs of `pluginUri` by their symbols, as Base64.
inline std::string lv2ControlState(const std::string& pluginUri,
                                   const std::vector<std::pair<std::string, double>>& values) {
  std::string turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                       "<urn:test:state> a pset:Preset ;\n  lv2:appliesTo <" + pluginUri + ">";
  for (const auto& [symbol, value] : values)
    turtle += " ;\n  lv2:port [ lv2:symbol \"" + symbol + "\" ; pset:value " + std::to_string(value) + " ]";
  turtle += " .\n";
  return base64Encode(reinterpret_cast<const uint8_t*>(turtle.data()), turtle.size());
}

inline std::string lv2ControlState(const std::string& pluginUri, const std::string& symbol, double value) {
  return lv2ControlState(pluginUri, {{symbol, value}});
}

// The Turtle text of a state.
inline std::string lv2StateText(const std::string& state) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(base64Decode(state, bytes));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace lm::test
