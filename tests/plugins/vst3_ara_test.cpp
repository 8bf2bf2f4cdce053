// The VST 3 side of ARA through the ARA extension: finding a module's ARA factory and binding
// instances. The test's thread is the main thread, so every main-thread hop runs inline.
#include <gtest/gtest.h>

#include "plugins/plugin_ara.h"
#include "plugins/plugin_format.h"
#include "tests/plugins/vst3_test_support.h"
#include "tests/support/test_ara.h"

namespace lm::test {
namespace {

// The ARA factory an instance of the id offers; null with error.
const ARA::ARAFactory* factoryOf(const std::string& id, std::string& error) {
  std::unique_ptr<PluginInstance> instance = createAraPlugin(id, error);
  if (!instance) return nullptr;
  EXPECT_NE(instance->ara(), nullptr) << "every VST 3 instance offers the extension";
  return instance->ara() ? instance->ara()->araFactory(error) : nullptr;
}

TEST(Vst3AraFactory, ComesFromTheModulesMainFactoryClassAgainOnEveryRequest) {
  std::string error;
  const ARA::ARAFactory* first = factoryOf(kTestAraId, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_STREQ(first->plugInName, "LM Test ARA");
  EXPECT_STREQ(first->manufacturerName, "Lumetta Tests");
  EXPECT_EQ(factoryOf(kTestAraId, error), first);
  EXPECT_EQ(error, "");
}

TEST(Vst3AraFactory, ReportsWhyThereIsNone) {
  struct Case {
    std::string id, error;
  } cases[] = {
      {testPluginId(lmtest::kGainClassId), "This plugin has no ARA support in its VST3 version"},
      {"vst3:/nowhere/Missing.vst3|" + std::string(lmtest::kGainClassId), "Plugin is not installed on this computer"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(factoryOf(c.id, error), nullptr) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
}

TEST(Vst3AraBinding, NeedsTheComponentsEntryPoint) {
  auto plain = loadTestPlugin(lmtest::kGainClassId);
  ASSERT_NE(plain->ara(), nullptr);
  EXPECT_EQ(plain->ara()->bindAra(nullptr, 7, 7), nullptr) << "a component without IPlugInEntryPoint2";
}

}  // namespace
}  // namespace lm::test
