#pragma once
// Frames of the stream's lanes on their way into the device buffer: widened to the mixer's
// lane count, then mixed to the device's channels. Both paths of the callback (straight from
// the ring, or back from the plugin link) end here. Nothing allocates.

#include <cstdint>

namespace lm {

// [audio thread] Spreads frames of `from` samples to `to` samples each in place, from the last
// frame backwards, zero-filling the extra lanes. `samples` holds frames × to floats.
void widenFrames(float* samples, uint32_t frames, uint32_t from, uint32_t to);

// [audio thread] Mixes frames of g.mixLanes lanes into the device buffer from frame `offset`
// on, 128 frames per mixer call. A device with other than g.mixChannels channels gets the
// mixer's first channels and silence beyond them.
void emitFrames(float* out, uint32_t offset, const float* lanes, uint32_t frames);

}  // namespace lm
