/*
 * Tests how the VST 3 scan sorts classes and what cache entry it writes for each. `isEffectClass`
 * judges a class by its category and subcategory string. `effectJson` turns a module path, class
 * ID, name, vendor, version, subcategories and the module's ARA support into one JSON scan entry.
 */
#include "plugins/vst3/vst3_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace lm {
namespace {

// Only "Audio Module Class" qualifies, and then only when "Fx" or "OnlyARA" appears anywhere in
// the subcategories, matched case-sensitively.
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

// The ID is "vst3:", the path, "|" and the class ID with its dashes dropped and its letters
// uppercased. The subcategories become "category", and the keys come out in sorted order.
TEST(EffectJson, BuildsTheScanEntry) {
  Json entry = effectJson("/p/A.vst3", "5ca40011-0a0b0c0d-10203040-a1b2c3d4", "Name", "Vendor", "1.0",
                          "Fx|Delay", false);
  EXPECT_EQ(entry.dump(),
            "{\"category\":\"Fx|Delay\",\"format\":\"VST3\","
            "\"id\":\"vst3:/p/A.vst3|5CA400110A0B0C0D10203040A1B2C3D4\",\"name\":\"Name\","
            "\"tags\":[],\"vendor\":\"Vendor\",\"version\":\"1.0\"}");
}

// "ARA" is tagged only when the module supports ARA, and "OnlyARA" is added only then too, so a
// subcategory alone adds no tag.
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

}  // namespace
}  // namespace lm
