#pragma once
// Our LmTestEffects module as tests drive it: plugin ids of its classes, and settings for its
// gain effect written the way the host stores them.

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

}  // namespace lm::test
