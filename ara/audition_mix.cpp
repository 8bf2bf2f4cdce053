/*
 * The audition gain: four unmonitored sources each get 1/sqrt(4) = 0.5, which keeps their summed
 * power near one source's.
 */
#include "ara/audition_mix.h"

#include <cmath>

namespace lm {

float auditionGain(int monitor, size_t sources) {
  return monitor >= 0 || sources == 0 ? 1.0f : 1.0f / std::sqrt(float(sources));
}

void addToStereo(const float* mono, uint32_t frames, float gain, float* out) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[i * 2] += mono[i] * gain;
    out[i * 2 + 1] += mono[i] * gain;
  }
}

}  // namespace lm
