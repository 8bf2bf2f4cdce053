#include "audio/lane_output.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_state.h"

namespace lm {

void widenFrames(float* samples, uint32_t frames, uint32_t from, uint32_t to) {
  for (uint32_t f = frames; f-- > 0;) {
    float* dest = samples + size_t(f) * to;
    std::memmove(dest, samples + size_t(f) * from, from * sizeof(float));
    std::fill(dest + from, dest + to, 0.0f);
  }
}

void emitFrames(float* out, uint32_t offset, const float* lanes, uint32_t frames) {
  const bool direct = g.deviceChannels == g.mixChannels;
  float* mixed = direct ? out + size_t(offset) * g.deviceChannels : g.mixScratch.data();
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, kMixQuantumFrames);
    g.mixer.renderQuantum(lanes + size_t(done) * g.mixLanes, n, mixed + size_t(done) * g.mixChannels);
    done += n;
  }
  if (direct) return;
  const uint32_t shared = std::min(g.deviceChannels, g.mixChannels);
  for (uint32_t f = 0; f < frames; ++f) {
    float* dest = out + size_t(offset + f) * g.deviceChannels;
    std::memcpy(dest, mixed + size_t(f) * g.mixChannels, shared * sizeof(float));
    std::fill(dest + shared, dest + g.deviceChannels, 0.0f);
  }
}

}  // namespace lm
