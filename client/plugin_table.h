#pragma once
// The scan result as a person reads it: one aligned row per plugin (name, vendor, category,
// id; an ARA plugin's tags after its category) sorted by name, then the modules that could not be listed and why.

#include <string>

#include "core/json.h"

namespace lm {

// [any thread] `scan` is the {"plugins":[...],"failed":[...]} of a scan. The text ends with a
// line feed.
std::string pluginTable(const Json& scan);

}  // namespace lm
