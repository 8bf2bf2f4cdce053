#pragma once
// Shared by the VST 3 host tests: ids of the LmTestEffects classes, loading them, and
// channel planes to run through an instance.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "plugins/plugin_format.h"
#include "plugins/vst3/vst3_instance.h"
#include "testplugins/lm_test_effects/test_effects.h"
#include "tests/support/test_effects.h"

namespace lm::test {

// Creates a class of the test module; fails the test when it cannot.
inline std::unique_ptr<Vst3Instance> loadTestPlugin(const std::string& classId) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createPlugin(testPluginId(classId), error);
  EXPECT_TRUE(instance) << error;
  auto* vst3 = dynamic_cast<Vst3Instance*>(instance.get());
  EXPECT_TRUE(vst3);
  instance.release();
  return std::unique_ptr<Vst3Instance>(vst3);
}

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

// The test controller's report, read back from the controller part of the instance's state.
// Usable off the test's thread: it reports failure instead of asserting.
inline bool controllerReport(PluginInstance& instance, lmtest::ControllerReport& report) {
  return controllerReportIn(instance.getState(), report);
}

}  // namespace lm::test
