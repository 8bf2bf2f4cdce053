#pragma once
// Listing the installed Audio Unit effects, in the same entry shape as the VST 3 scan.

#include "core/json.h"
#include "plugins/plugin_format.h"

namespace lm {

// [control thread] {"failed":[],"plugins":[]}: this platform has no Audio Unit registry.
Json scanAudioUnits(const ScanProgress& progress);

}  // namespace lm
