#pragma once
// Our LmTestEffects module as tests drive it: plugin ids of its classes, settings for its gain
// effect written the way the host stores them, and its controller's report read from them.

#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "testplugins/lm_test_effects/test_effects.h"

namespace lm::test {

inline const std::string kTestModule = std::string(LM_TEST_VST3_DIR) + "/LmTestEffects.vst3";

inline std::string testPluginId(const std::string& classId) { return "vst3:" + kTestModule + "|" + classId; }

// "LMV3", the component state (gain and normalised latency as two doubles) and an empty
// controller state, in Base64.
inline std::string gainSettings(double gain, double latency) {
  std::vector<uint8_t> blob = {'L', 'M', 'V', '3', 16, 0, 0, 0};
  for (double value : {gain, latency}) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    blob.insert(blob.end(), bytes, bytes + 8);
  }
  blob.insert(blob.end(), {0, 0, 0, 0});
  return base64Encode(blob.data(), blob.size());
}

// A 32-bit size field of a state blob (little-endian, as this machine is).
inline uint32_t sizeAt(const std::vector<uint8_t>& blob, size_t at) {
  uint32_t size = 0;
  std::memcpy(&size, blob.data() + at, 4);
  return size;
}

// The test controller's report, read from the controller part of a state text (the "state" of
// "getState"). Usable off the test's thread: it reports failure instead of asserting.
inline bool controllerReportIn(const std::string& state, lmtest::ControllerReport& report) {
  std::vector<uint8_t> bytes;
  if (!base64Decode(state, bytes) || bytes.size() < 12) return false;
  size_t at = 8 + sizeAt(bytes, 4);
  if (at + 4 > bytes.size()) return false;
  uint32_t size = sizeAt(bytes, at);
  return size <= bytes.size() - at - 4 && lmtest::ControllerReport::decode(bytes.data() + at + 4, size, report);
}

}  // namespace lm::test
