#pragma once
// What the scan (scan/module_scan.h) asks of VST 3: where its modules live, and how one is
// listed, from its module-info file without loading any code, or else by loading it in a
// `scan-module` child. Whichever way a module is listed, its entries are the same.

#include <string>
#include <vector>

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

// [any thread] The module's entries from Contents/Resources/moduleinfo.json; kNeedsCode when it
// has no usable file, kUnreadable when the bundle cannot be looked into (a link loop, no
// permission).
MetadataLook listFromModuleInfo(const std::string& modulePath, ModuleListing& listing);

// Where modules are installed, in the order the SDK's Linux module search uses: ~/.vst3,
// /usr/lib/vst3/, /usr/local/lib/vst3/, then vst3 beside this executable. Any thread.
std::vector<std::string> moduleFolders();

}  // namespace lm
