#pragma once
// A fixture for the region tests: a real server prepared for stereo blocks of kFrames frames,
// with a test gain at 0.5 over both channels, so a processed sample is half what was
// submitted.

#include <gtest/gtest.h>

#include "tests/support/host_process.h"
#include "tests/support/test_effects.h"

namespace lm::test {

// A gain of 0.5: its plugin and the settings that make it one.
struct HalfGain {
  const char* format;
  std::string pluginId, state;
};

class HalfGainServer : public testing::Test {
 protected:
  static constexpr uint32_t kFrames = 64;

  // Our VST 3 test gain, unless a fixture names another.
  virtual HalfGain halfGain() const { return {"VST3", testPluginId(lmtest::kGainClassId), gainSettings(0.5, 0)}; }

  void SetUp() override {
    host = startHost();
    ASSERT_TRUE(host);
    Json reply =
        host->request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", kFrames}, {"channels", 2}});
    ASSERT_FALSE(reply.has("error")) << reply.dump();
    Json inserts = Json::makeArray();
    const HalfGain gain = halfGain();
    inserts.push(Json{{"slotId", "s"}, {"pluginId", gain.pluginId}, {"state", gain.state}});
    Json channels = Json::makeArray();
    channels.push(0).push(1);
    Json chain = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
    ASSERT_TRUE(chain["inserts"].array().at(0)["ok"].boolVal) << chain.dump();
  }

  std::unique_ptr<HostClient> host;
};

}  // namespace lm::test
