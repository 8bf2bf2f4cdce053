// The scan as lmctl shows it to a person.
#include <gtest/gtest.h>

#include "client/plugin_table.h"

namespace lm::test {
namespace {

// Builds one scan entry. Every entry gets format "VST3", yet the expected tables have no format
// column, so the format is not shown.
Json entry(const char* name, const char* vendor, const char* category, const char* id) {
  return Json{{"name", name}, {"vendor", vendor}, {"category", category}, {"id", id}, {"format", "VST3"}};
}

// Each column is as wide as its widest cell plus two spaces. "Café Verb" is 9 characters (its "é"
// is two UTF-8 bytes but one column), so NAME is 9 + 2 = 11 wide. The ID column gets no trailing
// padding, and the failures follow the count, each indented two spaces.
TEST(PluginTable, RowsSortedByNameInAlignedColumnsThenTheFailures) {
  Json scan{{"plugins", Json::makeArray()}, {"failed", Json::makeArray()}};
  // The entries go in as zeta, Café Verb, Alpha, so the expected order can only come from sorting
  // by name.
  scan["plugins"].arr->push_back(entry("zeta", "V", "Fx|Delay", "vst3:/z.vst3|01"));
  scan["plugins"].arr->push_back(entry("Caf\xC3\xA9 Verb", "Acme Audio", "Fx|Reverb", "vst3:/c.vst3|02"));
  scan["plugins"].arr->push_back(entry("Alpha", "V", "Fx", "au:aufx:alph:acme"));
  // A failed module carries only a path and an error, and it is printed as "path: error" on its
  // own line.
  scan["failed"].arr->push_back(Json{{"path", "/x/Broken.vst3"}, {"error", "crashed while loading (signal 11)"}});
  EXPECT_EQ(pluginTable(scan),
            "NAME       VENDOR      CATEGORY   ID\n"
            "Alpha      V           Fx         au:aufx:alph:acme\n"
            "Caf\xC3\xA9 Verb  Acme Audio  Fx|Reverb  vst3:/c.vst3|02\n"
            "zeta       V           Fx|Delay   vst3:/z.vst3|01\n"
            "3 plugins; 1 module could not be listed:\n"
            "  /x/Broken.vst3: crashed while loading (signal 11)\n");
}

// Tags are appended to the category in brackets, joined by ", ". "Fx|Pitch Shift [ARA, OnlyARA]"
// is 29 characters, so CATEGORY is 31 wide.
TEST(PluginTable, AraPluginsAreMarkedAfterTheirCategory) {
  Json scan{{"plugins", Json::makeArray()}, {"failed", Json::makeArray()}};
  Json ara = entry("Melody", "M", "Fx|Pitch Shift", "vst3:/m.vst3|01");
  Json tags = Json::makeArray();
  tags.push("ARA");
  tags.push("OnlyARA");
  ara.set("tags", tags);
  scan["plugins"].arr->push_back(ara);
  Json plain = entry("Tube", "Z", "Fx", "vst3:/t.vst3|02");
  // An empty tags array adds no brackets at all.
  plain.set("tags", Json::makeArray());
  scan["plugins"].arr->push_back(plain);
  // With no failures, the count line ends after "2 plugins" with no listing part.
  EXPECT_EQ(pluginTable(scan),
            "NAME    VENDOR  CATEGORY                       ID\n"
            "Melody  M       Fx|Pitch Shift [ARA, OnlyARA]  vst3:/m.vst3|01\n"
            "Tube    Z       Fx                             vst3:/t.vst3|02\n"
            "2 plugins\n");
}

// With no rows, each column is as wide as its header plus two spaces, and the count still reads "0
// plugins".
TEST(PluginTable, NothingInstalled) {
  EXPECT_EQ(pluginTable(Json{{"plugins", Json::makeArray()}, {"failed", Json::makeArray()}}),
            "NAME  VENDOR  CATEGORY  ID\n0 plugins\n");
}

}  // namespace
}  // namespace lm::test
