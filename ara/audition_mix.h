#pragma once
// How the audition mixes its sources into the stereo output. [any thread, realtime-safe]

#include <cstddef>
#include <cstdint>

namespace lm {

// 1 when one source is monitored (or there are none), else 1/sqrt(sources) for all of them.
float auditionGain(int monitor, size_t sources);

// Adds mono[0..frames) x gain to both channels of the interleaved stereo out.
void addToStereo(const float* mono, uint32_t frames, float gain, float* out);

}  // namespace lm
