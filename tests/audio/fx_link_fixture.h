#pragma once
// The callback driven through the FX link with the test as the plugin host: a region
// made by "fxCreate"'s code and opened again as the host would, a stereo stream armed for it,
// and the host's turn between periods (it halves the blocks it processes).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/fx_client.h"
#include "tests/audio/playback_fixture.h"

namespace lm::test {

inline constexpr uint32_t kFxPeriod = 128;

class FxPlaybackTest : public PlaybackTest {
 protected:
  void SetUp() override {
    std::string name, err;
    ASSERT_TRUE(link.create(2, name, err)) << err;
    region = FxRegion::open(name, err);
    ASSERT_TRUE(region) << err;
    region->header->running.store(1);  // the test is the attached host
  }
  void TearDown() override {
    PlaybackTest::TearDown();
    link.destroy();
  }

  // Arms the stream for the link as "play" with "fx" does.
  bool arm(double startFrame, std::string& err) {
    stream.fx = link.arm(stream.fxFeed(), stream.mixLanes, stream.periodFrames, startFrame, err);
    return stream.fx != nullptr;
  }

  // A stereo stream through the link on a stereo device with 128-frame periods: 4 blocks lead.
  void startLinked() {
    start(2, 2, 2, 0);
    stream.periodFrames = kFxPeriod;
    mix(kHardStereo);
    std::string err;
    ASSERT_TRUE(arm(0, err)) << err;
  }

  // The host's turn: every block submitted so far is halved, `latency` published.
  void hostProcesses(uint32_t latency = 0) {
    const uint64_t written = region->header->written.load();
    for (uint64_t b = region->header->consumed.load(); b < written; ++b) {
      FxSlot slot = region->slot(b);
      for (uint32_t i = 0; i < 2 * kFxBlockFrames; ++i) slot.samples[i] *= 0.5f;
    }
    region->header->latency.store(latency);
    region->header->consumed.store(written);
  }

  // Runs `periods` periods, `host` taking its turn before each (it gets the period's index);
  // returns the frames produced, in order.
  std::vector<float> play(int periods, const std::function<void(int)>& host) {
    std::vector<float> played;
    for (int p = 0; p < periods; ++p) {
      host(p);
      const uint64_t before = playback.playedFrames();
      const std::vector<float> out = period(kFxPeriod);
      played.insert(played.end(), out.begin(), out.begin() + ptrdiff_t(2 * (playback.playedFrames() - before)));
    }
    return played;
  }

  // Feeds the ring as a decoder would, keeping it from running dry.
  void keepFed() {
    if (stream.ring.available() < 8192) feed(2048, ramp);
  }

  std::unique_ptr<FxRegion> region;
};

}  // namespace lm::test
