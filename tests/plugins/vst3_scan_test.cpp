#include "plugins/vst3/vst3_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "public.sdk/source/vst/hosting/module.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

TEST(IsEffectClass, AcceptsAudioModulesWithFxOrOnlyAra) {
  struct Case {
    const char* category;
    const char* subCategories;
    bool effect;
  } cases[] = {
      {"Audio Module Class", "Fx|Delay", true},
      {"Audio Module Class", "Fx", true},
      {"Audio Module Class", "Instrument|OnlyARA", true},
      {"Audio Module Class", "SomeFxThing", true},  // a substring is enough
      {"Audio Module Class", "Instrument|Synth", false},
      {"Audio Module Class", "fx|delay", false},  // case-sensitive
      {"Audio Module Class", "", false},
      {"Component Controller Class", "Fx", false},
      {"ARA Main Factory Class", "OnlyARA", false},
      {"", "Fx", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isEffectClass(c.category, c.subCategories), c.effect) << c.category << " / " << c.subCategories;
}

TEST(EffectJson, BuildsTheScanEntry) {
  Json entry = effectJson("/p/A.vst3", "5ca40011-0a0b0c0d-10203040-a1b2c3d4", "Name", "Vendor", "1.0",
                          "Fx|Delay", false);
  EXPECT_EQ(entry.dump(),
            "{\"category\":\"Fx|Delay\",\"format\":\"VST3\","
            "\"id\":\"vst3:/p/A.vst3|5CA400110A0B0C0D10203040A1B2C3D4\",\"name\":\"Name\","
            "\"tags\":[],\"vendor\":\"Vendor\",\"version\":\"1.0\"}");
}

TEST(EffectJson, TagsFollowTheModulesAraSupport) {
  struct Case {
    const char* subCategories;
    bool moduleHasAra;
    const char* tags;
  } cases[] = {
      {"Fx", false, "[]"},
      {"Instrument|OnlyARA", false, "[]"},
      {"Fx", true, "[\"ARA\"]"},
      {"Instrument|OnlyARA", true, "[\"ARA\",\"OnlyARA\"]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effectJson("/p", "00", "n", "v", "1", c.subCategories, c.moduleHasAra)["tags"].dump(), c.tags)
        << c.subCategories << " ara " << c.moduleHasAra;
}

// A temporary folder tree for module searches, removed with the fixture.
class ModuleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lm-module-tree-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string path(const std::string& relative) const { return (root / relative).string(); }
  void folder(const std::string& relative) const { fs::create_directories(root / relative); }
  void link(const std::string& target, const std::string& relative) const {
    fs::create_symlink(target, root / relative);
  }

  fs::path root;
};

TEST_F(ModuleTree, FindsWhatTheSdksSearchFindsInTheSameOrder) {
  folder(".vst3/A.vst3/Contents");
  folder(".vst3/sub/B.vst3");
  folder(".vst3/sub/deeper/C.vst3");
  folder("elsewhere/D.vst3");
  folder(".vst3/Plain");
  std::ofstream(path(".vst3/notes.txt")) << "not a module";
  link(path("elsewhere"), ".vst3/linked");
  link("missing", ".vst3/Dangling.vst3");

  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", root.c_str(), 1);
  std::vector<std::string> ours = findModules(moduleFolders());
  std::vector<std::string> sdks = VST3::Hosting::Module::getModulePaths();
  setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(ours, sdks);
  EXPECT_TRUE(std::find(ours.begin(), ours.end(), path(".vst3/linked/D.vst3")) != ours.end());
}

TEST_F(ModuleTree, SearchesEachRealFolderOnce) {
  folder(".vst3/A.vst3");
  folder(".vst3/sub/B.vst3");
  link("..", ".vst3/sub/back");
  link(".", ".vst3/again");
  link("self.vst3", ".vst3/self.vst3");  // a module path of its own, for the scan to fail on
  std::vector<std::string> found = findModules({path(".vst3"), path(".vst3/sub")});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{path(".vst3/A.vst3"), path(".vst3/self.vst3"), path(".vst3/sub/B.vst3")}));
}

}  // namespace
}  // namespace lm
