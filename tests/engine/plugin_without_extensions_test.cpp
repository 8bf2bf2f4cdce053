// A plugin that offers no extension (no editor, no ARA) implements only what every plugin has,
// and the engine runs it through everything that may touch an editor.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/gain_plugin.h"

namespace lm {
namespace {

ChainRequest stereoChain(const std::string& slotId) {
  InsertSpec spec;
  spec.slotId = slotId;
  spec.pluginId = "bare";
  return ChainRequest{.key = 0, .channels = {0, 1}, .inserts = {spec}};
}

TEST(PluginWithoutExtensions, RunsThroughTheEngineWithoutAnyExtension) {
  Engine engine([](const std::string&, std::string&) { return std::make_unique<test::GainPlugin>(2.0f); });
  std::string warning;
  ASSERT_TRUE(engine.prepare(48000, 64, 2, warning, false));
  std::vector<InsertResult> results = engine.setChain(stereoChain("a"));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].error;
  EXPECT_EQ(engine.findInsert(0, "a")->plugin->editor(), nullptr);
  EXPECT_EQ(engine.findInsert(0, "a")->plugin->ara(), nullptr);

  std::vector<float> block = {0.25f, -0.5f, 1.0f, 0.125f};
  engine.process(block.data(), 2, 2, 0, nullptr);
  EXPECT_EQ(block, (std::vector<float>{0.5f, -1.0f, 2.0f, 0.25f}));

  // Rebuilding, removing and clearing close the editors of the plugins they drop.
  engine.setChain(stereoChain("b"));
  EXPECT_TRUE(engine.clearChain(0));
  engine.setChain(stereoChain("b"));
  engine.clearAll();
  EXPECT_EQ(engine.findChain(0), nullptr);
}

}  // namespace
}  // namespace lm
