#pragma once
// The device's realtime callback: each period it takes the newest mixer targets, plays the
// stream through the mixer into the device buffer once enough is buffered (from the ring, or
// through the plugin link when the stream is armed for it: audio/fx_playback.h), keeps the
// clock, detects underruns and the end of the stream, and hands meters and clock to the
// status thread. It never allocates or locks; its one system call is the link's semaphore
// post, which wakes the plugin host.
//
// Priming: output starts once the ring holds g.prebufferFrames frames (or the decoder has
// finished); after an underrun it waits again for g.reprimeFrames. The callback moves
// g.state only by compare-exchange, so a stream that a control thread has just stopped stays
// stopped.

#include <cstdint>

namespace lm {

// [control thread, the device not running] Sets the callback up for a device of this rate
// and channel count: scratch buffers, mixed outputs (2..32), the mixer reset to g.mixLanes
// lanes, the clock back to 0.
void preparePlayback(double sampleRate, uint32_t deviceChannels);

// [audio thread] Fills `out` with frameCount frames of g.deviceChannels interleaved floats.
void renderPeriod(float* out, uint32_t frameCount);

}  // namespace lm
