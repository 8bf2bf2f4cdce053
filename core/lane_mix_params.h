#pragma once
// One lane's mix parameters as the FX link carries them beside each block: the
// lane's gain, then its coefficients to the first eight planes of the mix chains it feeds. The
// audio output server's mixer produces them and the engine's mix chains read them; a slot holds
// one record per channel, packed as floats.

#include <cstddef>
#include <cstdint>

namespace lm {

inline constexpr uint32_t kLaneMixCoefs = 8;

struct LaneMixParams {
  float gain;
  float coef[kLaneMixCoefs];
};

// Floats per lane in each slot.
inline constexpr uint32_t kLaneMixParams = sizeof(LaneMixParams) / sizeof(float);

// The record is wire layout: both processes index it as floats.
static_assert(sizeof(LaneMixParams) == 9 * sizeof(float));
static_assert(offsetof(LaneMixParams, gain) == 0 && offsetof(LaneMixParams, coef) == sizeof(float));

}  // namespace lm
