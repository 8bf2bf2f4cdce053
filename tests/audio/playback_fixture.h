#pragma once
// Drives the realtime callback without a device: the shared state is set up as an open
// device would set it, the test writes the ring as the decoder would and calls the callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_state.h"
#include "audio/mix_settings.h"
#include "audio/playback_callback.h"
#include "audio/stream_control.h"

namespace lm::test {

class PlaybackTest : public testing::Test {
 protected:
  static constexpr double kRate = 48000;

  void TearDown() override { stopStream(); }

  // A device of deviceChannels and a stream priming until `prebuffer` frames are buffered.
  void start(uint32_t deviceChannels, uint32_t fileChannels, uint32_t lanes, uint64_t prebuffer) {
    stopStream();
    g.fileChannels = fileChannels;
    g.mixLanes = std::max(fileChannels, lanes);
    preparePlayback(kRate, deviceChannels);
    g.ring.init(1 << 16);
    g.prebufferFrames = prebuffer;
    g.reprimeFrames = 7200;
    g.state.store(kPriming);
  }
  // Frames of fileChannels samples: frame f, channel c holds value(f, c).
  template <typename Value>
  void feed(uint32_t frames, Value value) {
    std::vector<float> samples;
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < g.fileChannels; ++c) samples.push_back(value(fed + f, c));
    ASSERT_EQ(g.ring.write(samples.data(), samples.size()), samples.size());
    fed += frames;
  }
  void mix(const std::string& request) {
    std::string err, parseError;
    ASSERT_TRUE(applyMixerRequest(Json::parse(request, parseError), err)) << err;
  }
  // One period; the buffer starts filled with 99 so untouched samples show.
  std::vector<float> period(uint32_t frames) {
    std::vector<float> out(size_t(frames) * g.deviceChannels, 99.0f);
    renderPeriod(out.data(), frames);
    return out;
  }

  uint32_t fed = 0;  // frames fed so far
};

// Lane 0 to the left output, lane 1 to the right, at unity: the output is the lanes exactly.
inline constexpr const char* kHardStereo = R"({"gains":[1,1],"panL":[1,0],"panR":[0,1]})";

inline float ramp(uint32_t frame, uint32_t channel) { return float(frame % 1000) / 1000.0f + float(channel) * 0.001f; }

}  // namespace lm::test
