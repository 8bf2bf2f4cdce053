#include "plugins/au/au_scan.h"

#include "plugins/au/au_id.h"

namespace lm {
namespace {

constexpr uint32_t kTypeEffect = 0x61756678;       // 'aufx', kAudioUnitType_Effect
constexpr uint32_t kTypeMusicEffect = 0x61756D66;  // 'aumf', kAudioUnitType_MusicEffect

Json scanEntry(const AUComponentInfo& component) {
  Json tags = Json::makeArray();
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

Json scanAudioUnits(AUPlatform& platform) {
  Json plugins = Json::makeArray();
  for (uint32_t type : {kTypeEffect, kTypeMusicEffect})
    for (const AUComponentInfo& component : platform.components(type)) plugins.push(scanEntry(component));
  return Json{{"failed", Json::makeArray()}, {"plugins", plugins}};
}

Json scanAudioUnits(const ScanContext&) { return scanAudioUnits(auPlatform()); }

}  // namespace lm
