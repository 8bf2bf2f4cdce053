// Saving and restoring LV2 plugins' settings, on our test bundle's plugins.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

const std::string kStateFolder = std::string(LM_TEST_DATA_HOME) + "/lm-plugin-host/lv2-state/";

// The stateful plugin once its worker has answered: gain 0.25, offset 0.125 (from its file).
std::unique_ptr<PluginInstance> answeredStateful() {
  auto instance = lv2Plugin(kLv2Stateful, 1, true);
  if (!instance) return nullptr;
  runLv2Block(*instance, 1);
  runLv2Block(*instance, 1);
  return instance;
}

bool rendersAnswered(PluginInstance& instance) {
  Planes in = Planes::testSignal(1, kLv2Frames);
  return runLv2Block(instance, 1)[0][10] == 0.25f * in[0][10] + 0.125f;
}

TEST(Lv2State, CarriesControlValues) {
  auto original = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(original);
  std::string error;
  ASSERT_TRUE(original->setState(lv2ControlState("urn:lm-test:lv2:gain", "gain", 0.25), error)) << error;
  auto copy = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->setState(original->getState(), error)) << error;
  Planes in = Planes::testSignal(2, kLv2Frames);
  EXPECT_FLOAT_EQ(runLv2Block(*copy, 2)[1][50], 0.25f * in[1][50 - 3]);
}

// The gain is a property of the plugin's state and the offset lies in a file the plugin made;
// the file is copied into a folder of the state's own, which outlives the plugin's.
TEST(Lv2State, CarriesPropertiesAndACopyOfThePluginsFile) {
  auto original = answeredStateful();
  ASSERT_TRUE(original);
  ASSERT_TRUE(rendersAnswered(*original));
  std::string state = original->getState();
  std::string text = lv2StateText(state);
  EXPECT_NE(text.find("urn:lm-test:lv2:stateful"), std::string::npos) << text;
  size_t folder = text.find(kStateFolder);
  ASSERT_NE(folder, std::string::npos) << text;
  original.reset();  // its own files go with it

  auto restored = lv2Plugin(kLv2Stateful, 1, true);
  ASSERT_TRUE(restored);
  std::string error;
  ASSERT_TRUE(restored->setState(state, error)) << error;
  EXPECT_TRUE(rendersAnswered(*restored));
}

TEST(Lv2State, RefusesWhatIsNotItsStateAndKeepsItsOwn) {
  auto gain = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(gain);
  const std::string binary("LMV3\0\1\2", 7);
  struct Case {
    const char* what;
    std::string state;
    const char* error;
  };
  const Case cases[] = {
      {"not Base64", "%%%", "Not an LV2 plugin state"},
      {"empty", "", "Not an LV2 plugin state"},
      {"not Turtle", base64Encode(reinterpret_cast<const uint8_t*>("hello"), 5), "Not an LV2 plugin state"},
      {"a binary blob", base64Encode(reinterpret_cast<const uint8_t*>(binary.data()), binary.size()),
       "Not an LV2 plugin state"},
      {"another plugin's", gain->getState(), "The settings belong to another plugin"},
  };
  auto stateful = answeredStateful();
  ASSERT_TRUE(stateful);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(stateful->setState(c.state, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(rendersAnswered(*stateful)) << c.what;
  }
}

}  // namespace
}  // namespace lm::test
