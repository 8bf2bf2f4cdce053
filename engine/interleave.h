#pragma once
// Moving one engine channel between an interleaved block and a plane.

#include <cstdint>

namespace lm {

inline void readChannel(const float* block, uint32_t stride, uint32_t channel, float* plane,
                        uint32_t frames) {
  const float* in = block + channel;
  for (uint32_t j = 0; j < frames; ++j) plane[j] = in[static_cast<size_t>(j) * stride];
}

inline void writeChannel(float* block, uint32_t stride, uint32_t channel, const float* plane,
                         uint32_t frames) {
  float* out = block + channel;
  for (uint32_t j = 0; j < frames; ++j) out[static_cast<size_t>(j) * stride] = plane[j];
}

inline void fillChannel(float* block, uint32_t stride, uint32_t channel, float value,
                        uint32_t frames) {
  float* out = block + channel;
  for (uint32_t j = 0; j < frames; ++j) out[static_cast<size_t>(j) * stride] = value;
}

inline void scalePlane(float* plane, uint32_t frames, float gain) {
  for (uint32_t j = 0; j < frames; ++j) plane[j] *= gain;
}

}  // namespace lm
