// Real plugins driven over the pipes: the installed zam-plugins and our own test effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/base64.h"
#include "tests/support/host_process.h"
#include "tests/support/test_effects.h"

namespace lm::test {
namespace {

constexpr uint32_t kBlockFrames = 512;
constexpr double kRate = 48000;

std::vector<float> testSignal(uint32_t channels, uint32_t frames) {
  std::vector<float> samples(size_t(channels) * frames);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      samples[size_t(f) * channels + c] = 0.5f * float(std::sin(0.01 * (c + 1) * f)) + (f % 97 == 0 ? 0.3f : 0.0f);
  return samples;
}

Json numbers(std::initializer_list<uint32_t> values) {
  Json list = Json::makeArray();
  for (uint32_t v : values) list.push(v);
  return list;
}

Json oneInsert(const std::string& pluginId, const std::string& state = "") {
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "s"}, {"pluginId", pluginId}, {"state", state}});
  return inserts;
}

class PluginServer {
 public:
  explicit PluginServer(uint32_t channels) : host(startHost()), channels_(channels) {
    Json prepared = host->request(Json{{"cmd", "prepare"}, {"sampleRate", kRate}, {"maxFrames", kBlockFrames},
                                       {"channels", channels}});
    EXPECT_FALSE(prepared.has("error")) << prepared.dump();
  }

  Json setChain(uint32_t key, Json channels, Json inserts) {
    return host->request(Json{{"cmd", "setChain"}, {"channel", key}, {"channels", channels}, {"inserts", inserts}});
  }

  // Sends the interleaved signal block by block from position 0 and returns what came back.
  std::vector<float> process(const std::vector<float>& signal) {
    std::vector<float> out;
    const uint32_t frames = uint32_t(signal.size() / channels_);
    Frame reply;
    for (uint32_t at = 0; at < frames; at += kBlockFrames) {
      uint32_t n = std::min(kBlockFrames, frames - at);
      if (!host->waitFor(host->sendAudio(channels_, n, at, signal.data() + size_t(at) * channels_), reply) ||
          reply.kind != kFrameAudio) {
        ADD_FAILURE() << "block at " << at << " was not processed";
        return out;
      }
      const float* samples = reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize);
      out.insert(out.end(), samples, samples + size_t(n) * channels_);
    }
    return out;
  }

  std::unique_ptr<HostClient> host;

 private:
  uint32_t channels_;
};

bool allFinite(const std::vector<float>& samples) {
  for (float s : samples)
    if (!std::isfinite(s)) return false;
  return true;
}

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
  std::vector<float> block(2 * kBlockFrames, 0.5f);
  uint32_t id = server.host->sendAudio(2, kBlockFrames, 0, block.data());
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
    // Build the same chains, with the same settings, in any server.
    auto build = [&](PluginServer& server, const std::vector<std::string>& states) {
      Json pair = server.setChain(0, numbers({0, 1}), oneInsert(id, states.empty() ? "" : states[0]));
      const Json& insert = pair["inserts"].array()[0];
      if (insert["ok"].boolVal) return std::vector<uint32_t>{0};
      EXPECT_EQ(insert["error"].str(), "This plugin has no stereo version, so it cannot run on a linked pair");
      for (uint32_t channel : {0u, 1u}) {
        Json mono = server.setChain(channel, numbers({channel}), oneInsert(id, states.empty() ? "" : states[channel]));
        EXPECT_TRUE(mono["inserts"].array()[0]["ok"].boolVal) << mono.dump();
      }
      return std::vector<uint32_t>{0, 1};
    };
    PluginServer original(2);
    std::vector<uint32_t> keys = build(original, {});
    std::vector<float> first = original.process(signal);
    ASSERT_EQ(first.size(), signal.size());
    EXPECT_TRUE(allFinite(first));

    std::vector<std::string> states;
    for (uint32_t key : keys)
      states.push_back(original.host->request(Json{{"cmd", "getState"}, {"channel", key}, {"slotId", "s"}})["state"].str());
    PluginServer restored(2);
    build(restored, states);
    EXPECT_EQ(restored.process(signal), first);
  }
}

}  // namespace
}  // namespace lm::test
