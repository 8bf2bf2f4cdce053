#pragma once
// Listing the installed VST 3 effects. Modules that describe themselves in a module-info file
// are listed from it without loading any code; every other module is loaded in a throw-away
// child of this executable (`scan-module`), one at a time, so a module that crashes or hangs
// while loading costs only its own entry.

#include <cstddef>
#include <functional>
#include <string>

#include "core/json.h"
#include "plugins/plugin_format.h"

namespace lm {

// True for an "Audio Module Class" whose joined sub-categories contain "Fx" or "OnlyARA".
bool isEffectClass(const std::string& category, const std::string& subCategories);

// One scan entry: "id", "format", "name", "vendor", "version", "category" and "tags".
Json effectJson(const std::string& modulePath, const std::string& classId, const std::string& name,
                const std::string& vendor, const std::string& version, const std::string& subCategories,
                bool moduleHasAra);

// Loads one module (on the main thread) and returns the array of its effect entries, or Null
// with error set when it cannot be loaded. The module stays loaded for the rest of the process.
Json scanVst3Module(const std::string& modulePath, std::string& error);

// {"failed":[{"error","path"}...],"plugins":[entries...]} over all modules in the standard
// places; progress may be empty.
Json scanVst3(const ScanProgress& progress);

}  // namespace lm
