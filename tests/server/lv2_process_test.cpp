// LV2 plugins in the real server, driven over its pipes as VST 3 ones are: zam's LV2 builds
// against their VST 3 builds, chains of both formats with their latency compensated, and
// settings carried to another server or refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/render.h"
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/plugin_server.h"
#include "tests/support/test_effects.h"
#include "tests/support/test_files.h"
#include "tests/support/zam_plugins.h"

namespace lm::test {
namespace {

const std::string kGainUri = "urn:lm-test:lv2:gain";

// A loud signal (peaks near +4 dB) drives both builds into compression or limiting, or the
// tube's distortion. ZamTube has only a mono version, so both builds run on each channel alone.
TEST(Lv2Server, ZamLv2BuildsSoundAndReportLatencyAsTheirVst3Builds) {
  struct Case {
    const char* name;
    size_t chains;
    uint32_t latency;
  } cases[] = {{"ZamCompX2", 1, 0}, {"ZaMaximX2", 1, 480}, {"ZamTube", 2, 0}};
  const auto signal = testSignal(2, 48000, 2.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Heard {
      std::vector<Json> chains;
      Json prepared;  // the reply of a second "prepare" with the chains in place
      std::vector<float> output;
      std::deque<Json> events;
    };
    auto hear = [&](const std::string& id) {
      PluginServer server(2);
      Heard heard{server.setPairOrMonoChains(id), {}, server.process(signal), {}};
      heard.prepared = server.host->request(
          Json{{"cmd", "prepare"}, {"sampleRate", kServerRate}, {"maxFrames", kServerBlockFrames}, {"channels", 2}});
      heard.events = server.host->events();
      return heard;
    };
    const Heard lv2 = hear("lv2:urn:zamaudio:" + std::string(c.name)), vst3 = hear(zamPluginId(c.name));
    ASSERT_EQ(lv2.chains.size(), c.chains);
    ASSERT_EQ(vst3.chains.size(), c.chains);
    for (size_t key = 0; key < c.chains; ++key) {
      const Json &lv2Insert = lv2.chains[key]["inserts"].array()[0], &vst3Insert = vst3.chains[key]["inserts"].array()[0];
      EXPECT_EQ(lv2Insert["latency"].numVal, c.latency);
      EXPECT_EQ(lv2Insert["latency"].numVal, vst3Insert["latency"].numVal);
      EXPECT_EQ(lv2Insert["vendor"].str(), vst3Insert["vendor"].str());
      EXPECT_EQ(lv2.chains[key]["latency"].numVal, vst3.chains[key]["latency"].numVal);
    }
    EXPECT_EQ(lv2.prepared.dump(), vst3.prepared.dump());
    EXPECT_EQ(lv2.events.size(), vst3.events.size()) << "a latency LV2 reports late is announced";
    EXPECT_GT(largestDifference(lv2.output, signal), 0.01f) << "the effect must be heard";
    EXPECT_LE(largestDifference(lv2.output, vst3.output), 1e-5f);
  }
}

// Offline, as files are rendered: our LV2 gain (3 frames late by default) negates while
// free-wheeling; the VST 3 test gain is 100 frames late at these settings.
TEST(Lv2Server, RenderedOutputLinesUpWithTheInputThroughChainsOfBothFormats) {
  const RenderInsert lv2Gain{kLv2Gain, ""};
  const RenderInsert lv2LateGain{kLv2Gain, lv2ControlState(kGainUri, {{"delay", 64}, {"gain", 1}})};
  const RenderInsert vst3Gain{testPluginId(lmtest::kGainClassId), gainSettings(0.5, 0.1)};
  struct Case {
    const char* what;
    std::vector<RenderInsert> inserts;
    uint32_t blockFrames;
    float gain;
  } cases[] = {
      {"LV2 gain", {lv2Gain}, 512, -0.5f},
      {"LV2 gain 64 frames late, in blocks of 32", {lv2LateGain}, 32, -1.0f},
      {"LV2 then VST 3", {lv2Gain, vst3Gain}, 512, -0.25f},
      {"VST 3 then LV2, in blocks of 100", {vst3Gain, lv2LateGain}, 100, -0.5f},
  };
  const WavData input{2, 48000, testSignal(2, 5000)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = startHost();
    WavData output;
    std::string error;
    ASSERT_TRUE(renderFile(*host, input, c.inserts, RenderOptions{c.blockFrames, {}}, output, error)) << error;
    ASSERT_EQ(output.samples.size(), input.samples.size());
    for (size_t i = 0; i < input.samples.size(); ++i) ASSERT_FLOAT_EQ(output.samples[i], c.gain * input.samples[i]) << i;
  }
}

// The original's settings, taken over the protocol, restored in a fresh server. The stateful
// test plugin gets its settings (and a file) from its worker during its first block, so that
// block goes by before they are taken.
TEST(Lv2Server, SettingsBringTheSoundBackInAnotherServer) {
  const std::string darc = "http://gareus.org/oss/lv2/darc#stereo";
  struct Case {
    const char* what;
    std::string pluginId;
    uint32_t channels;
    std::string state;
    bool warmUp;
  } cases[] = {
      {"stateful test plugin", kLv2Stateful, 1, "", true},
      {"test gain", kLv2Gain, 2, lv2ControlState(kGainUri, {{"gain", 0.25}, {"delay", 10}}), false},
      {"x42 darc", "lv2:" + darc, 2, lv2ControlState(darc, "inputgain", 10), false},
  };
  const auto signal = testSignal(2, 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> input(signal.begin(), signal.begin() + signal.size() / 2 * c.channels);
    Json channels = c.channels == 1 ? numbers({0}) : numbers({0, 1});
    PluginServer original(c.channels, true);
    Json chain = original.setChain(0, channels, oneInsert(c.pluginId, c.state));
    ASSERT_TRUE(chain["inserts"].array()[0]["ok"].boolVal) << chain.dump();
    if (c.warmUp) original.process(input);
    const std::string saved = original.getState(0);
    const std::vector<float> heard = original.process(input);
    EXPECT_GT(largestDifference(heard, input), 0.01f);

    PluginServer restored(c.channels, true);
    chain = restored.setChain(0, channels, oneInsert(c.pluginId, saved));
    ASSERT_TRUE(chain["inserts"].array()[0]["ok"].boolVal) << chain.dump();
    EXPECT_FALSE(chain["inserts"].array()[0].has("error")) << chain.dump();
    EXPECT_EQ(restored.process(input), heard);
  }
}

TEST(Lv2Server, RefusedSettingsLeaveThePluginAsItWas) {
  PluginServer server(2);
  Json chain = server.setChain(0, numbers({0, 1}),
                               oneInsert(kLv2Gain, lv2ControlState(kGainUri, {{"gain", 0.25}, {"delay", 0}})));
  ASSERT_TRUE(chain["inserts"].array()[0]["ok"].boolVal) << chain.dump();
  const auto signal = testSignal(2, 1024);
  const std::vector<float> heard = server.process(signal);
  ASSERT_FLOAT_EQ(heard[1], 0.25f * signal[1]);

  const std::string notTurtle = "this is not Turtle";
  struct Case {
    const char* what;
    std::string state, error;
  } cases[] = {
      {"empty", "", "Not an LV2 plugin state"},
      {"not Base64", "not base64 at all!", "Not an LV2 plugin state"},
      {"not Turtle", base64Encode(reinterpret_cast<const uint8_t*>(notTurtle.data()), notTurtle.size()),
       "Not an LV2 plugin state"},
      {"a VST 3 state", gainSettings(0.5, 0), "Not an LV2 plugin state"},
      {"another plugin's", lv2ControlState("urn:zamaudio:ZamCompX2", "thresdb", -30),
       "The settings belong to another plugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json answer = server.host->request(Json{{"cmd", "setState"}, {"channel", 0}, {"slotId", "s"}, {"state", c.state}});
    EXPECT_EQ(errorOf(answer), c.error);
    EXPECT_EQ(server.process(signal), heard);
  }
  // Refused settings given with setChain keep the insert and say why.
  chain = server.setChain(0, numbers({0, 1}), oneInsert(kLv2Gain, "bad!"));
  const Json& insert = chain["inserts"].array()[0];
  EXPECT_TRUE(insert["ok"].boolVal);
  EXPECT_EQ(insert["error"].str(), "Settings not restored: Not an LV2 plugin state");
}

// A server whose input closes ends at once, without freeing its plugins, as one that crashes
// does: plugins that made no files must leave nothing behind in the user's data folder.
TEST(Lv2Server, PluginsThatMadeNoFilesLeaveNothingInTheDataFolder) {
  TempFolder dataHome;
  auto host = startHost({}, {"XDG_DATA_HOME=" + dataHome.path()});
  ASSERT_FALSE(host->request(Json{{"cmd", "prepare"}, {"sampleRate", kServerRate}, {"channels", 2}}).has("error"));
  Json inserts = Json::makeArray();
  for (const char* id : {"lv2:urn:lm-test:lv2:gain", "lv2:urn:zamaudio:ZamCompX2", "lv2:urn:dragonfly:plate"})
    inserts.push(Json{{"slotId", id}, {"pluginId", id}});
  Json chain = host->request(Json{{"cmd", "setChain"}, {"channels", numbers({0, 1})}, {"inserts", inserts}});
  for (const Json& insert : chain["inserts"].array()) ASSERT_TRUE(insert["ok"].boolVal) << chain.dump();
  ASSERT_FALSE(host->request(Json{{"cmd", "getState"}, {"slotId", "lv2:urn:zamaudio:ZamCompX2"}}).has("error"));
  EXPECT_EQ(host->closeAndWait(), 0);
  std::vector<std::string> left;  // in the areas ("lv2-scratch", "lv2-state"), which may stay
  for (const auto& area : std::filesystem::directory_iterator(dataHome.path() + "/lm-plugin-host"))
    for (const auto& entry : std::filesystem::directory_iterator(area.path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace lm::test
