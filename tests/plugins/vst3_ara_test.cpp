// The VST 3 side of ARA: finding a module's ARA factory and binding instances of one format.
// The test's thread is the main thread, so every main-thread hop runs inline.
#include <gtest/gtest.h>

#include "plugins/vst3/vst3_ara.h"
#include "tests/plugins/vst3_test_support.h"
#include "tests/support/test_ara.h"

namespace lm::test {
namespace {

TEST(Vst3AraFactory, ComesFromTheModulesMainFactoryClassAgainOnEveryRequest) {
  std::string error;
  const ARA::ARAFactory* first = vst3AraFactory(kTestAraId, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_STREQ(first->plugInName, "LM Test ARA");
  EXPECT_STREQ(first->manufacturerName, "Lumetta Tests");
  EXPECT_EQ(vst3AraFactory(kTestAraId, error), first);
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
    EXPECT_EQ(vst3AraFactory(c.id, error), nullptr) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
}

TEST(Vst3AraBinding, ActsOnlyOnVst3Instances) {
  EXPECT_EQ(vst3BindAra(nullptr, nullptr, 7, 7), nullptr);
  vst3SetOffline(nullptr, true);
  auto plain = loadTestPlugin(lmtest::kGainClassId);
  EXPECT_NE(plain->ara(), nullptr);
  EXPECT_EQ(vst3BindAra(plain.get(), nullptr, 7, 7), nullptr) << "a component without IPlugInEntryPoint2";
}

}  // namespace
}  // namespace lm::test
