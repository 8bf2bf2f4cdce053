// Proves the dependency chain: the SDK's module loader opens a VST 3 bundle that Debian's
// zam-plugins installs and lists its classes.
#include <gtest/gtest.h>

#include "public.sdk/source/vst/hosting/module.h"

TEST(SdkSmoke, LoadsAnInstalledZamModuleAndListsItsClasses) {
  std::string error;
  auto module = VST3::Hosting::Module::create("/usr/lib/vst3/ZamEQ2.vst3", error);
  ASSERT_TRUE(module) << error;
  auto classes = module->getFactory().classInfos();
  ASSERT_FALSE(classes.empty());
  bool hasAudioEffect = false;
  for (const auto& info : classes) hasAudioEffect |= info.category() == "Audio Module Class";
  EXPECT_TRUE(hasAudioEffect);
  EXPECT_EQ(module->getFactory().info().vendor(), "Damien Zammit");
}
