#pragma once
// A real plugin-host server driven over its pipes as the application drives it: prepared,
// given chains, and sent an interleaved signal block by block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_process.h"

namespace lm::test {

constexpr uint32_t kServerBlockFrames = 512;
constexpr double kServerRate = 48000;

// Interleaved sines with a click every 97 frames, peaking near 0.8 x `scale`.
inline std::vector<float> testSignal(uint32_t channels, uint32_t frames, float scale = 1.0f) {
  std::vector<float> samples(size_t(channels) * frames);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      samples[size_t(f) * channels + c] =
          scale * (0.5f * float(std::sin(0.01 * (c + 1) * f)) + (f % 97 == 0 ? 0.3f : 0.0f));
  return samples;
}

inline Json numbers(std::initializer_list<uint32_t> values) {
  Json list = Json::makeArray();
  for (uint32_t v : values) list.push(v);
  return list;
}

inline Json oneInsert(const std::string& pluginId, const std::string& state = "") {
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "s"}, {"pluginId", pluginId}, {"state", state}});
  return inserts;
}

inline bool allFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

class PluginServer {
 public:
  // `offline` as the application renders files: plugins free-wheel and their workers answer at once.
  explicit PluginServer(uint32_t channels, bool offline = false) : host(startHost()), channels_(channels) {
    Json prepared = host->request(Json{{"cmd", "prepare"}, {"sampleRate", kServerRate},
                                       {"maxFrames", kServerBlockFrames}, {"channels", channels}, {"offline", offline}});
    EXPECT_FALSE(prepared.has("error")) << prepared.dump();
  }

  Json setChain(uint32_t key, Json channels, Json inserts) {
    return host->request(Json{{"cmd", "setChain"}, {"channel", key}, {"channels", channels}, {"inserts", inserts}});
  }

  // One insert, slot "s", of `pluginId` on a linked pair or, when the plugin has no stereo
  // version, on each channel by itself, as the application falls back; `states` gives each
  // chain's settings (none: the defaults). Returns the "setChain" replies of the chains, by key.
  std::vector<Json> setPairOrMonoChains(const std::string& pluginId, const std::vector<std::string>& states = {}) {
    auto stateOf = [&](size_t key) { return key < states.size() ? states[key] : std::string(); };
    Json pair = setChain(0, numbers({0, 1}), oneInsert(pluginId, stateOf(0)));
    const Json& insert = pair["inserts"].array()[0];
    if (insert["ok"].boolVal) return {pair};
    EXPECT_EQ(insert["error"].str(), "This plugin has no stereo version, so it cannot run on a linked pair");
    std::vector<Json> chains;
    for (uint32_t channel : {0u, 1u}) {
      chains.push_back(setChain(channel, numbers({channel}), oneInsert(pluginId, stateOf(channel))));
      EXPECT_TRUE(chains.back()["inserts"].array()[0]["ok"].boolVal) << chains.back().dump();
    }
    return chains;
  }

  std::string getState(uint32_t key) {
    return host->request(Json{{"cmd", "getState"}, {"channel", key}, {"slotId", "s"}})["state"].str();
  }

  // Sends the interleaved signal block by block from position 0 and returns what came back.
  std::vector<float> process(const std::vector<float>& signal) {
    std::vector<float> out;
    const uint32_t frames = uint32_t(signal.size() / channels_);
    Frame reply;
    for (uint32_t at = 0; at < frames; at += kServerBlockFrames) {
      uint32_t n = std::min(kServerBlockFrames, frames - at);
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

}  // namespace lm::test
