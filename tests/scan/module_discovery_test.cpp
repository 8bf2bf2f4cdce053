// Finding modules in folders, as VST 3 keeps them.
#include "scan/module_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/vst3/vst3_scan.h"
#include "public.sdk/source/vst/hosting/module.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

// A temporary folder tree for module searches, removed with the fixture.
class ModuleTree : public ::testing::Test {
 protected:
  // mkdtemp fills in the six X's and creates the folder by editing the pattern in place, so the
  // pattern must be a writable array, not a literal.
  void SetUp() override {
    char pattern[] = "/tmp/lm-module-tree-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string path(const std::string& relative) const { return (root / relative).string(); }
  void folder(const std::string& relative) const { fs::create_directories(root / relative); }
  // The target is stored as given, so relative targets such as ".." or "missing" resolve against
  // the link's own folder.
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
  // The module behind this link must be reported under the link's path, not under
  // elsewhere/D.vst3, as checked below.
  link(path("elsewhere"), ".vst3/linked");
  link("missing", ".vst3/Dangling.vst3");

  // Both searches start from HOME, so it is pointed at the tree and restored afterwards; an unset
  // HOME comes back as empty.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", root.c_str(), 1);
  std::vector<std::string> ours = findModules(moduleFolders(), ".vst3");
  std::vector<std::string> sdks = VST3::Hosting::Module::getModulePaths();
  setenv("HOME", savedHome.c_str(), 1);
  // Compared unsorted: the order must match too.
  EXPECT_EQ(ours, sdks);
  EXPECT_TRUE(std::find(ours.begin(), ours.end(), path(".vst3/linked/D.vst3")) != ours.end());
}

TEST_F(ModuleTree, SearchesEachRealFolderOnce) {
  folder(".vst3/A.vst3");
  folder(".vst3/sub/B.vst3");
  // These links make loops; each real folder must still be searched once, even though .vst3/sub is
  // also passed as a start folder.
  link("..", ".vst3/sub/back");
  link(".", ".vst3/again");
  link("self.vst3", ".vst3/self.vst3");  // a module path of its own, for the scan to fail on
  std::vector<std::string> found = findModules({path(".vst3"), path(".vst3/sub")}, ".vst3");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{path(".vst3/A.vst3"), path(".vst3/self.vst3"), path(".vst3/sub/B.vst3")}));
}

}  // namespace
}  // namespace lm
