#pragma once
// Frames of the stream's lanes on their way into the device buffer: widened to the mixer's
// lane count, then mixed to the device's channels. Both paths of the callback (straight from
// the ring, or back from the FX link) end here. Nothing allocates once prepared.

#include <cstdint>
#include <vector>

#include "audio/mixer.h"

namespace lm {

// [audio thread] Spreads frames of `from` samples to `to` samples each in place, from the last
// frame backwards, zero-filling the extra lanes. `samples` holds frames × to floats.
void widenFrames(float* samples, uint32_t frames, uint32_t from, uint32_t to);

// The mixer's way into one device's buffer.
class LaneOutput {
 public:
  explicit LaneOutput(Mixer& mixer) : mixer_(mixer) {}

  // [control thread, the device not running] For a device of this many channels: the mixer's
  // outputs are those clamped to 2..32.
  void prepare(uint32_t deviceChannels);

  // [audio thread] Mixes frames of the mixer's lanes into the device buffer from frame
  // `offset` on, 128 frames per mixer call. A device with other than mixChannels() channels
  // gets the mixer's first channels and silence beyond them.
  void emit(float* out, uint32_t offset, const float* lanes, uint32_t frames);

  // [any thread]
  uint32_t deviceChannels() const { return deviceChannels_; }
  uint32_t mixChannels() const { return mixChannels_; }

 private:
  Mixer& mixer_;
  // [control thread, the device not running]
  uint32_t deviceChannels_ = 2;
  uint32_t mixChannels_ = 2;
  std::vector<float> mixScratch_;  // the mixer's output when the device has other channels: 512 x 32
};

}  // namespace lm
