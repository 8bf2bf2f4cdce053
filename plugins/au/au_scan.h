#pragma once
// What the scan (scan/module_scan.h) asks of Audio Units: its modules are the system
// component registry's two effect types, each listed from what the registry knows, in the
// entry shape of the VST 3 scan. No plugin code is loaded, so no child is needed; the
// registry is always current, so nothing is cached.

#include <string>
#include <vector>

#include "plugins/au/au_platform.h"
#include "plugins/plugin_format.h"

namespace lm {

// [any thread] "aufx", the effects, then "aumf", the music effects.
std::vector<std::string> audioUnitTypes();

// [control thread] The entries of the components of the type ("aufx"), in the registry's
// order; a value the registry lacks is "" (an empty array for "tags").
MetadataLook listAudioUnits(AUPlatform& platform, const std::string& type, ModuleListing& listing);
// The same on auPlatform().
MetadataLook listAudioUnits(const std::string& type, ModuleListing& listing);

}  // namespace lm
