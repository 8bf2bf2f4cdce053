// Real plugins driven over the pipes: the installed zam-plugins and our own test effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/base64.h"
#include "tests/support/plugin_server.h"
#include "tests/support/test_effects.h"

namespace lm::test {
namespace {

TEST(PluginProcess, GainSettingsAreRestoredAndHeard) {
  const auto signal = testSignal(2, 2048);
  PluginServer server(2);
  Json chain = server.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId)));
  ASSERT_TRUE(chain["inserts"].array()[0]["ok"].boolVal) << chain.dump();
  EXPECT_EQ(server.process(signal), signal);  // unity gain by default

  Json setState{{"cmd", "setState"}, {"channel", 0}, {"slotId", "s"}, {"state", gainSettings(0.25, 0)}};
  ASSERT_EQ(server.host->request(setState).dump(), "{}");
  std::vector<float> quieter = server.process(signal);
  ASSERT_EQ(quieter.size(), signal.size());
  for (size_t i = 0; i < signal.size(); ++i) ASSERT_FLOAT_EQ(quieter[i], 0.25f * signal[i]) << i;

  // What getState returns brings a fresh instance in another process to the same sound.
  Json saved = server.host->request(Json{{"cmd", "getState"}, {"channel", 0}, {"slotId", "s"}});
  PluginServer fresh(2);
  Json restored = fresh.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId), saved["state"].str()));
  ASSERT_TRUE(restored["inserts"].array()[0]["ok"].boolVal) << restored.dump();
  EXPECT_EQ(fresh.process(signal), quieter);
}

// The timeline position is the application's; absurd values must still give a processed block.
TEST(PluginProcess, AnyTimelinePositionIsProcessed) {
  PluginServer server(2);
  server.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId), gainSettings(0.5, 0)));
  const std::vector<float> block = testSignal(2, 64);
  const double inf = std::numeric_limits<double>::infinity();
  for (double position : {0.0, -1.0, 1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 9.3e18}) {
    Frame reply;
    ASSERT_TRUE(server.host->waitFor(server.host->sendAudio(2, 64, position, block.data()), reply)) << position;
    ASSERT_EQ(reply.kind, kFrameAudio) << position;
    const float* out = reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize);
    EXPECT_FLOAT_EQ(out[1], 0.5f * block[1]) << position;
  }
}

TEST(PluginProcess, RefusedSettings) {
  PluginServer server(2);
  server.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId)));
  std::string truncated = gainSettings(0.5, 0);
  std::vector<uint8_t> blob;
  base64Decode(truncated, blob);
  blob.resize(10);
  struct Case {
    std::string state, error;
  } cases[] = {
      {"not base64 at all!", "Settings are not a VST3 state"},
      {base64Encode(reinterpret_cast<const uint8_t*>("XXXX\0\0\0\0\0\0\0\0"), 12), "Settings are not a VST3 state"},
      {base64Encode(blob.data(), blob.size()), "Settings are not a VST3 state"},  // under 12 bytes
      {gainSettings(0.5, 0).substr(0, 20), "Settings are truncated"},
  };
  for (const auto& c : cases) {
    Json answer = server.host->request(Json{{"cmd", "setState"}, {"channel", 0}, {"slotId", "s"}, {"state", c.state}});
    EXPECT_EQ(errorOf(answer), c.error) << c.state;
  }
  // Refused settings given with setChain keep the insert and say why.
  Json chain = server.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId), "bad!"));
  const Json& insert = chain["inserts"].array()[0];
  EXPECT_TRUE(insert["ok"].boolVal);
  EXPECT_EQ(insert["error"].str(), "Settings not restored: Settings are not a VST3 state");
}

TEST(PluginProcess, LatencyChangeIsAnnouncedOnceAfterTheBlockThatRevealedIt) {
  PluginServer server(2);
  Json chain = server.setChain(0, numbers({0, 1}), oneInsert(testPluginId(lmtest::kGainClassId)));
  ASSERT_EQ(chain["latency"].numVal, 0);
  Json setState{{"cmd", "setState"}, {"channel", 0}, {"slotId", "s"}, {"state", gainSettings(1.0, 0.1)}};
  ASSERT_EQ(server.host->request(setState).dump(), "{}");
  EXPECT_TRUE(server.host->events().empty());

  // The next block reveals the new latency: its reply first, then one event with the total.
  std::vector<float> block(2 * kServerBlockFrames, 0.5f);
  uint32_t id = server.host->sendAudio(2, kServerBlockFrames, 0, block.data());
  Frame frame;
  ASSERT_TRUE(server.host->readNext(frame));
  EXPECT_EQ(frame.kind, kFrameAudio);
  EXPECT_EQ(frame.id, id);
  ASSERT_TRUE(server.host->readNext(frame));
  ASSERT_EQ(frame.kind, kFrameEvent);
  EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), R"({"event":"latencyChanged","latency":100})");

  server.process(block);
  EXPECT_TRUE(server.host->events().empty());
  Json cleared = server.host->request(Json{{"cmd", "clearAll"}});
  EXPECT_EQ(cleared.dump(), R"({"latency":0})");
}

// Without a display every editor closes as soon as it is asked for, so its "editorClosed" races
// the reply to "openEditor": the reply must still come first, every time.
TEST(PluginProcess, EditorClosedNeverOvertakesTheOpenEditorReply) {
  auto host = startHost({}, {"DISPLAY="});
  Json chain = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", numbers({0, 1})},
                                  {"inserts", oneInsert(testPluginId(lmtest::kGainClassId))}});
  ASSERT_TRUE(chain["inserts"].array()[0]["ok"].boolVal) << chain.dump();
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    uint32_t id = host->send(Json{{"cmd", "openEditor"}, {"channel", 0}, {"slotId", "s"}});
    Frame first, second;
    ASSERT_TRUE(host->readNext(first));
    ASSERT_TRUE(host->readNext(second));
    EXPECT_EQ(first.kind, kFrameJson);
    EXPECT_EQ(first.id, id);
    EXPECT_EQ(std::string(first.payload.begin(), first.payload.end()), "{}");
    EXPECT_EQ(second.kind, kFrameEvent);
    EXPECT_EQ(std::string(second.payload.begin(), second.payload.end()),
              R"({"channel":0,"event":"editorClosed","slotId":"s"})");
  }
}

// Every installed zam plugin runs on a stereo signal (as a linked pair, or as two mono chains
// when it has no stereo version) and its saved settings reproduce its sound elsewhere.
TEST(PluginProcess, InstalledZamPluginsRunAndRoundTripTheirSettings) {
  auto scanner = startHost();
  Json list = scanner->request(Json{{"cmd", "scan"}});
  std::vector<Json> zam;
  for (const Json& entry : list["plugins"].array())
    if (entry["id"].str().starts_with("vst3:/usr/lib/vst3/")) zam.push_back(entry);
  ASSERT_EQ(zam.size(), 17u) << list.dump();

  const auto signal = testSignal(2, 48000);
  for (const Json& entry : zam) {
    SCOPED_TRACE(entry["name"].str());
    const std::string id = entry["id"].str();
    PluginServer original(2);
    const size_t chains = original.setPairOrMonoChains(id).size();
    std::vector<float> first = original.process(signal);
    ASSERT_EQ(first.size(), signal.size());
    EXPECT_TRUE(allFinite(first));

    std::vector<std::string> states;
    for (uint32_t key = 0; key < chains; ++key) states.push_back(original.getState(key));
    PluginServer restored(2);
    restored.setPairOrMonoChains(id, states);
    EXPECT_EQ(restored.process(signal), first);
  }
}

}  // namespace
}  // namespace lm::test
