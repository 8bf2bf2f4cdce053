#pragma once
// Drives the realtime callback without a device: the test owns the stream and the callback's
// state, prepares them as an open device would, writes the ring as the decoder would and
// calls the callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/fx_link.h"
#include "audio/playback_callback.h"
#include "audio/stream.h"

namespace lm::test {

class PlaybackTest : public testing::Test {
 protected:
  static constexpr double kRate = 48000;

  void TearDown() override { stream.stop(); }

  // What opening a device of `channels` channels at kRate does before it starts.
  void prepareDevice(uint32_t channels) {
    OutputFormat format;
    format.sampleRate = kRate;
    format.channels = channels;
    playback.prepare(format);
  }

  // A device of deviceChannels and a stream priming until `prebuffer` frames are buffered.
  void start(uint32_t deviceChannels, uint32_t fileChannels, uint32_t lanes, uint64_t prebuffer) {
    stream.stop();
    stream.fileChannels = fileChannels;
    stream.mixLanes = std::max(fileChannels, lanes);
    prepareDevice(deviceChannels);
    stream.ring.init(1 << 16);
    stream.prebufferFrames = prebuffer;
    stream.reprimeFrames = 7200;
    stream.state.store(kPriming);
  }
  // Frames of fileChannels samples: frame f, channel c holds value(f, c).
  template <typename Value>
  void feed(uint32_t frames, Value value) {
    std::vector<float> samples;
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < stream.fileChannels; ++c) samples.push_back(value(fed + f, c));
    ASSERT_EQ(stream.ring.write(samples.data(), samples.size()), samples.size());
    fed += frames;
  }
  void mix(const std::string& request) {
    std::string err, parseError;
    ASSERT_TRUE(stream.mix.apply(Json::parse(request, parseError), err)) << err;
  }
  // One period; the buffer starts filled with 99 so untouched samples show.
  std::vector<float> period(uint32_t frames) {
    std::vector<float> out(size_t(frames) * playback.deviceChannels(), 99.0f);
    playback.render(out.data(), frames);
    return out;
  }

  Stream stream;
  Playback playback{stream, nullptr};
  FxLink link{[this] { stream.stop(); }};
  uint32_t fed = 0;  // frames fed so far
};

// Lane 0 to the left output, lane 1 to the right, at unity: the output is the lanes exactly.
inline constexpr const char* kHardStereo = R"({"gains":[1,1],"panL":[1,0],"panR":[0,1]})";

inline float ramp(uint32_t frame, uint32_t channel) { return float(frame % 1000) / 1000.0f + float(channel) * 0.001f; }

}  // namespace lm::test
