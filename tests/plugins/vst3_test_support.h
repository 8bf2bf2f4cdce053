#pragma once
// Shared by the VST 3 host tests: loading the LmTestEffects classes and reading their state.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "plugins/plugin_format.h"
#include "plugins/vst3/vst3_instance.h"
#include "plugins/vst3/vst3_module.h"
#include "testplugins/lm_test_effects/test_effects.h"
#include "tests/support/planes.h"
#include "tests/support/test_effects.h"

namespace lm::test {

// Creates a class of the test module through the format itself, never behind the checked
// plugin of debug builds; fails the test when it cannot.
inline std::unique_ptr<Vst3Instance> loadTestPlugin(const std::string& classId) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createVst3Plugin(testPluginId(classId), error);
  EXPECT_TRUE(instance) << error;
  auto* vst3 = dynamic_cast<Vst3Instance*>(instance.get());
  EXPECT_TRUE(vst3);
  instance.release();
  return std::unique_ptr<Vst3Instance>(vst3);
}


// The test controller's report, read back from the controller part of the instance's state.
// Usable off the test's thread: it reports failure instead of asserting.
inline bool controllerReport(PluginInstance& instance, lmtest::ControllerReport& report) {
  return controllerReportIn(instance.getState(), report);
}

}  // namespace lm::test
