#pragma once
// Listing the installed VST 3 effects. Modules that describe themselves in a module-info file
// are listed from it without loading any code; every other module is loaded in a throw-away
// child of this executable (`scan-module`), so a module that crashes or hangs while loading
// costs only its own entry. A few children run at once; what a module gave is kept in the scan
// cache, when the scan has one, and a module the cache knows unchanged is not loaded again.
// Whichever way a module is listed, the result is the same, in the same order.

#include <cstddef>
#include <functional>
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

// The modules (entries named *.vst3) in folders and, recursively, in their subfolders, links
// followed, in the order the folders and their entries come. Each real folder is searched
// once, however many links lead to it, so links that lead back cannot make the walk endless.
// Folders that cannot be read are passed over. Any thread.
std::vector<std::string> findModules(const std::vector<std::string>& folders);

// Where modules are installed, in the order the SDK's Linux module search uses: ~/.vst3,
// /usr/lib/vst3/, /usr/local/lib/vst3/, then vst3 beside this executable. Any thread.
std::vector<std::string> moduleFolders();

// [control thread] {"failed":[{"error","path"}...],"plugins":[entries...]} over
// findModules(moduleFolders()): the modules listed from module-info files and the failures to
// look into a bundle as the walk meets them, then the modules loaded in children, in walk order.
Json scanVst3(const ScanContext& context);

}  // namespace lm
