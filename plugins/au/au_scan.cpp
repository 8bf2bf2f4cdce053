/*
 * Lists Audio Unit effects by type: audioUnitTypes gives the names in kEffectTypes, and
 * listAudioUnits matches a name to its code, asks the platform's registry for that type's
 * components and turns each into one JSON entry through scanEntry. A name outside the table gives
 * a null listing with a message and kUnreadable.
 */
#include "plugins/au/au_scan.h"

#include "plugins/au/au_id.h"

namespace lm {
namespace {

// The effect types the scan lists, in its order: kAudioUnitType_Effect, then
// kAudioUnitType_MusicEffect.
struct EffectType {
  const char* name;
  uint32_t code;
};
// Each name and code must describe the same type: listAudioUnits matches by name but queries the
// registry by code.
constexpr EffectType kEffectTypes[] = {{"aufx", 0x61756678}, {"aumf", 0x61756D66}};

Json scanEntry(const AUComponentInfo& component) {
  Json tags = Json::makeArray();
  // A component without tag names gets an empty tags array, not a missing field.
  for (const std::string& tag : component.allTagNames.value_or(std::vector<std::string>{})) tags.push(tag);
  return Json{{"id", auIdText(component.description)},
              {"format", "AU"},
              {"name", component.name.value_or("")},
              {"vendor", component.manufacturerName.value_or("")},
              {"version", component.versionString.value_or("")},
              {"category", component.typeName.value_or("")},
              {"tags", tags}};
}

}  // namespace

std::vector<std::string> audioUnitTypes() {
  std::vector<std::string> names;
  for (const EffectType& type : kEffectTypes) names.push_back(type.name);
  return names;
}

MetadataLook listAudioUnits(AUPlatform& platform, const std::string& type, ModuleListing& listing) {
  for (const EffectType& effectType : kEffectTypes) {
    // Only an exact name matches, so "AUFX" or "" falls through to kUnreadable.
    if (type != effectType.name) continue;
    // The listing is reset before it is filled, so no entries from an earlier call remain.
    listing = {Json::makeArray(), ""};
    for (const AUComponentInfo& component : platform.components(effectType.code))
      listing.plugins.push(scanEntry(component));
    return MetadataLook::kListed;
  }
  listing = {kNull, "Not an Audio Unit effect type"};
  return MetadataLook::kUnreadable;
}

MetadataLook listAudioUnits(const std::string& type, ModuleListing& listing) {
  return listAudioUnits(auPlatform(), type, listing);
}

}  // namespace lm
