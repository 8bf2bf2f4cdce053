#pragma once
// Our LmTestAra module as tests drive it: the plugin id of its ARA effect.

#include <string>

#include "testplugins/lm_test_ara/test_ara.h"

namespace lm::test {

inline const std::string kTestAraModule = std::string(LM_TEST_VST3_DIR) + "/LmTestAra.vst3";
inline const std::string kTestAraId = "vst3:" + kTestAraModule + "|" + lmtest::kAraEffectClassId;

}  // namespace lm::test
