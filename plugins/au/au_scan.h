#pragma once
// Listing the installed Audio Unit effects, in the same entry shape as the VST 3 scan.

#include "core/json.h"

namespace lm {

// The array of Audio Unit scan entries; this platform has no Audio Unit registry, so it is
// always empty.
Json scanAudioUnits();

}  // namespace lm
