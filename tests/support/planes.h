#pragma once
// Channel planes to run through a plugin instance in tests.

#include <cstdint>
#include <vector>

namespace lm::test {

// Non-interleaved channels; channel c of a test signal is a ramp scaled by c + 1, so every
// channel is told apart from the others.
class Planes {
 public:
  Planes(uint32_t channels, uint32_t frames) : data_(channels, std::vector<float>(frames)) {
    for (auto& plane : data_) pointers_.push_back(plane.data());
  }
  // Moving keeps each plane's buffer, so the pointers stay valid; a copy would not.
  Planes(Planes&&) = default;
  Planes(const Planes&) = delete;

  static Planes testSignal(uint32_t channels, uint32_t frames) {
    Planes planes(channels, frames);
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t n = 0; n < frames; ++n) planes.data_[c][n] = float(c + 1) * 0.001f * float(n % 97 + 1);
    return planes;
  }

  float* const* data() { return pointers_.data(); }
  const std::vector<float>& operator[](size_t channel) const { return data_[channel]; }
  std::vector<float>& operator[](size_t channel) { return data_[channel]; }

 private:
  std::vector<std::vector<float>> data_;
  std::vector<float*> pointers_;
};

}  // namespace lm::test
