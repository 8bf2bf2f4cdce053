#pragma once
// A fresh engine over fake plugins, and interleaved blocks to push through it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/fake_plugin.h"

namespace lm::test {

inline InsertSpec slot(const std::string& slotId, const std::string& pluginId, bool bypass = false) {
  InsertSpec spec;
  spec.slotId = slotId;
  spec.pluginId = pluginId;
  spec.bypass = bypass;
  return spec;
}

struct Block {
  Block(uint32_t channelCount, uint32_t frameCount)
      : channels(channelCount), frames(frameCount), samples(size_t{channelCount} * frameCount) {}
  float& at(uint32_t frame, uint32_t channel) { return samples[size_t{frame} * channels + channel]; }
  std::vector<float> channel(uint32_t c) const {
    std::vector<float> out(frames);
    for (uint32_t j = 0; j < frames; ++j) out[j] = samples[size_t{j} * channels + c];
    return out;
  }
  void fillChannel(uint32_t c, float value) {
    for (uint32_t j = 0; j < frames; ++j) at(j, c) = value;
  }

  uint32_t channels;
  uint32_t frames;
  std::vector<float> samples;
};

// A block with a unit impulse at frame 0 of every channel.
inline Block impulses(uint32_t channels, uint32_t frames) {
  Block block(channels, frames);
  for (uint32_t c = 0; c < channels; ++c) block.at(0, c) = 1.0f;
  return block;
}

// Frame of the first non-zero sample of a channel, or -1 when it is silent.
inline int arrival(const Block& block, uint32_t channel) {
  std::vector<float> samples = block.channel(channel);
  for (size_t j = 0; j < samples.size(); ++j) {
    if (samples[j] != 0.0f) return static_cast<int>(j);
  }
  return -1;
}

class EngineTest : public testing::Test {
 protected:
  std::vector<InsertResult> set(const ChainRequest& request) {
    sent_[request.key] = request;
    return engine.setChain(request);
  }
  // The chain's last request again with one change, as the server sends any change of a chain.
  std::vector<InsertResult> resend(uint32_t key, const std::function<void(ChainRequest&)>& change) {
    ChainRequest request = sent_.at(key);
    change(request);
    return set(request);
  }
  void prepare(uint32_t channels, uint32_t maxFrames = 512, bool offline = false) {
    std::string warning;
    ASSERT_TRUE(engine.prepare(48000, maxFrames, channels, warning, offline)) << warning;
  }
  Block run(Block block, double position = 0, const float* mixParams = nullptr) {
    engine.process(block.samples.data(), block.channels, block.frames, position, mixParams);
    return block;
  }
  // Arrival frame of an impulse sent into every channel at once, per channel.
  std::vector<int> arrivals(uint32_t channels, uint32_t frames = 512) {
    Block out = run(impulses(channels, frames));
    std::vector<int> result;
    for (uint32_t c = 0; c < channels; ++c) result.push_back(arrival(out, c));
    return result;
  }

  FakeHost host;
  Engine engine{host.factory()};

 private:
  std::map<uint32_t, ChainRequest> sent_;
};

}  // namespace lm::test
