// The format registry, and createPlugin handing ids to their format by exact, case-sensitive
// prefix.
#include <gtest/gtest.h>

#include "plugins/plugin_format.h"

namespace lm {
namespace {

// Each id is paired with the exact error it must produce. Prefixes match case-sensitively, so
// "AU:" and "LV2:" ids, like the empty id, get the unsupported-format error. The lowercase "au:"
// and "lv2:" ids reach their own format's code, which then rejects a malformed id or reports one
// that is not installed.
TEST(CreatePlugin, DispatchesByExactPrefix) {
  struct Case {
    std::string id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"au:aufx:abcd:mnfr", "Plugin is not installed on this computer"},
      {"au:bad", "Malformed Audio Unit id: au:bad"},
      {"VST3:/Library/Audio/Plug-Ins/VST3/Thing.vst3|0123", "This plugin format is not supported on this computer"},
      {"AU:aufx:abcd:mnfr", "This plugin format is not supported on this computer"},
      {"lv2:thing", "Malformed LV2 id: lv2:thing"},
      {"lv2:urn:lm:nowhere", "Plugin is not installed on this computer"},
      {"LV2:urn:lm:nowhere", "This plugin format is not supported on this computer"},
      {"", "This plugin format is not supported on this computer"},
  };
  // Every case must both return null and set exactly the expected error; streaming the id names
  // the failing case.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(createPlugin(c.id, error), nullptr) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
}

// Each format is one entry; scans list them, and "hello" names them, in this order.
TEST(PluginFormats, AudioUnitsThenVst3ThenLv2) {
  // Pairs of name and id prefix, kept in the order pluginFormats() returns them, so the comparison
  // checks the order as well as the contents.
  std::vector<std::pair<std::string, std::string>> formats;
  for (const PluginFormat& format : pluginFormats()) formats.emplace_back(format.name, format.idPrefix);
  EXPECT_EQ(formats, (std::vector<std::pair<std::string, std::string>>{{"AU", "au:"}, {"VST3", "vst3:"}, {"LV2", "lv2:"}}));
}

// The VST3 code's own wording is not pinned here; a non-empty error that differs from the
// unsupported-format text is enough to show the "vst3:" prefix was dispatched.
TEST(CreatePlugin, Vst3IdsGoToTheVst3Code) {
  std::string error;
  EXPECT_EQ(createPlugin("vst3:/nowhere/Missing.vst3|0123456789ABCDEF0123456789ABCDEF", error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, "This plugin format is not supported on this computer");
}

}  // namespace
}  // namespace lm
