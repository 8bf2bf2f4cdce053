/*
 * Moves lane frames toward the device buffer. widenFrames spreads a block's frames in place to a
 * wider stride, and LaneOutput::emit runs the mixer over them in quanta of at most 128 frames,
 * then copies its outputs into the device's channels. prepare fixes both widths and sizes the
 * scratch the mix passes through when they differ.
 */
#include "audio/lane_output.h"

#include <algorithm>
#include <cstring>

namespace lm {
namespace {

// Enough for a chunk of 512 frames at the widest.
constexpr size_t kMixScratchFloats = size_t(512) * kMixMaxOutputs;

}  // namespace

void widenFrames(float* samples, uint32_t frames, uint32_t from, uint32_t to) {
  // Going from the last frame back keeps this correct: when `to` is at least `from`, frame f's
  // destination never starts below its source, so no unread frame is overwritten. memmove handles
  // frame 0, where source and destination overlap.
  for (uint32_t f = frames; f-- > 0;) {
    float* dest = samples + size_t(f) * to;
    std::memmove(dest, samples + size_t(f) * from, from * sizeof(float));
    std::fill(dest + from, dest + to, 0.0f);
  }
}

void LaneOutput::prepare(uint32_t deviceChannels) {
  deviceChannels_ = std::max<uint32_t>(deviceChannels, 1);
  // Examples: a mono device still mixes two outputs, 6 channels mix 6, and 64 channels mix 32.
  mixChannels_ = std::clamp<uint32_t>(deviceChannels_, 2, kMixMaxOutputs);
  mixScratch_.assign(kMixScratchFloats, 0.0f);
}

void LaneOutput::emit(float* out, uint32_t offset, const float* lanes, uint32_t frames) {
  const uint32_t deviceChannels = deviceChannels_, mixChannels = mixChannels_, laneCount = mixer_.lanes();
  const bool direct = deviceChannels == mixChannels;
  // When the widths agree, the mixer writes straight into the device buffer. Otherwise it writes
  // into scratch sized for 512 frames of 32 outputs.
  float* mixed = direct ? out + size_t(offset) * deviceChannels : mixScratch_.data();
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, kMixQuantumFrames);
    mixer_.renderQuantum(lanes + size_t(done) * laneCount, n, mixed + size_t(done) * mixChannels);
    done += n;
  }
  if (direct) return;
  const uint32_t shared = std::min(deviceChannels, mixChannels);
  for (uint32_t f = 0; f < frames; ++f) {
    float* dest = out + size_t(offset + f) * deviceChannels;
    std::memcpy(dest, mixed + size_t(f) * mixChannels, shared * sizeof(float));
    std::fill(dest + shared, dest + deviceChannels, 0.0f);
  }
}

}  // namespace lm
