// Listing Audio Units from the component registry: effects, then music effects (the scan's two
// modules), with what the registry knows of each.
#include <gtest/gtest.h>

#include "plugins/au/au_scan.h"
#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// Builds a fully described registry entry under manufacturer "Acme", with the same version and
// tags for every entry; any type other than "aufx" gets the category "Music Effect".
AUComponentInfo component(uint32_t type, uint32_t subtype, const char* name) {
  AUComponentInfo info;
  info.description = {type, subtype, fourCC("Acme")};
  info.name = name;
  info.manufacturerName = "Acme Audio";
  info.versionString = "1.2.3";
  info.typeName = type == fourCC("aufx") ? "Effect" : "Music Effect";
  info.allTagNames = std::vector<std::string>{"Delay", "Stereo"};
  return info;
}

// The music effects are registered before the effects, and an "aumu" unit is added too, yet the
// listing must put the effects first and leave out the "aumu" unit, so the order and the set of
// types come from audioUnitTypes, not from the registry.
TEST(AUScan, EffectsThenMusicEffectsAreListedWithTheirRegistryFields) {
  FakeAUPlatform platform;
  // An entry that has only a description must still be listed, with empty strings and no tags.
  AUComponentInfo bare;
  bare.description = {fourCC("aumf"), 0x62617200, fourCC("Acme")};  // "bar" and a zero byte
  platform.registry[fourCC("aumf")] = {component(fourCC("aumf"), fourCC("Shft"), "Shifter"), bare};
  platform.registry[fourCC("aufx")] = {component(fourCC("aufx"), fourCC("Dely"), "Delay"),
                                       component(fourCC("aufx"), fourCC("Verb"), "Reverb")};
  platform.registry[fourCC("aumu")] = {component(fourCC("aumu"), fourCC("Synt"), "Synth")};

  std::vector<std::string> entries;
  for (const std::string& type : audioUnitTypes()) {
    ModuleListing listing;
    // Each type is listed into a fresh ModuleListing, and its entries are gathered in the order
    // audioUnitTypes gives.
    ASSERT_EQ(listAudioUnits(platform, type, listing), MetadataLook::kListed) << type;
    for (const Json& entry : listing.plugins.array()) entries.push_back(entry.dump());
  }
  // Ids take the form au:type:subtype:manufacturer, and the bare entry's subtype must come out as
  // "bar", without its zero byte.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         R"({"category":"Effect","format":"AU","id":"au:aufx:Dely:Acme","name":"Delay",)"
                         R"("tags":["Delay","Stereo"],"vendor":"Acme Audio","version":"1.2.3"})",
                         R"({"category":"Effect","format":"AU","id":"au:aufx:Verb:Acme","name":"Reverb",)"
                         R"("tags":["Delay","Stereo"],"vendor":"Acme Audio","version":"1.2.3"})",
                         R"({"category":"Music Effect","format":"AU","id":"au:aumf:Shft:Acme","name":"Shifter",)"
                         R"("tags":["Delay","Stereo"],"vendor":"Acme Audio","version":"1.2.3"})",
                         R"({"category":"","format":"AU","id":"au:aumf:bar:Acme","name":"","tags":[],"vendor":"",)"
                         R"("version":""})",
                     }));
}

}  // namespace
}  // namespace lm::test
