#pragma once
// The file the render benchmarks render: 30 s of a stereo sine at 48 kHz, half scale.
#include <cmath>
#include <vector>

#include "client/wav_file.h"

namespace lm::bench {

inline WavData longSignal() {
  constexpr uint32_t kRate = 48000, kSeconds = 30;
  WavData wav{2, kRate, std::vector<float>(size_t(2) * kRate * kSeconds)};
  for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = 0.5f * float(std::sin(0.013 * double(i)));
  return wav;
}

}  // namespace lm::bench
