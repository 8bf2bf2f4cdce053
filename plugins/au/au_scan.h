#pragma once
// Listing the installed Audio Unit effects from the system's component registry, in the entry
// shape of the VST 3 scan. No plugin code is loaded, so it runs in the calling process.

#include "core/json.h"
#include "plugins/au/au_platform.h"
#include "plugins/plugin_format.h"

namespace lm {

// [control thread] {"failed":[],"plugins":[entries]}: the effects ('aufx'), then the music
// effects ('aumf'), each type in the registry's order; a value the registry lacks is "" (an
// empty array for "tags").
Json scanAudioUnits(AUPlatform& platform);
// On auPlatform(); no module is loaded, so there is nothing to report progress on or to cache.
Json scanAudioUnits(const ScanContext& context);

}  // namespace lm
