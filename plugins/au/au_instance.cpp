#include "plugins/au/au_instance.h"

namespace lm {

bool parseAUId(const std::string& id, AudioComponentDescription& description) {
  if (!id.starts_with("au:")) return false;
  size_t typeEnd = id.find(':', 3);
  if (typeEnd == std::string::npos) return false;
  size_t subtypeEnd = id.find(':', typeEnd + 1);
  if (subtypeEnd == std::string::npos) return false;
  auto fourCC = [](const std::string& code, uint32_t& out) {
    if (code.size() != 4) return false;
    out = 0;
    for (unsigned char c : code) out = (out << 8) | c;
    return true;
  };
  description = AudioComponentDescription{};
  return fourCC(id.substr(3, typeEnd - 3), description.componentType) &&
         fourCC(id.substr(typeEnd + 1, subtypeEnd - typeEnd - 1), description.componentSubType) &&
         fourCC(id.substr(subtypeEnd + 1), description.componentManufacturer);
}

std::unique_ptr<PluginInstance> createAUPlugin(const std::string& id, std::string& error) {
  AudioComponentDescription description;
  if (!parseAUId(id, description)) {
    error = "Malformed Audio Unit id: " + id;
    return nullptr;
  }
  if (!findAudioComponent(description)) {
    error = "Plugin is not installed on this computer";
    return nullptr;
  }
  // The stand-in component registry never finds one, so nothing can be instantiated here.
  error = "Plugin could not be loaded";
  return nullptr;
}

}  // namespace lm
