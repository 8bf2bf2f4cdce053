#pragma once
// Finding a format's installed modules: in the folders it names, or as the system registers
// them (plugins/plugin_format.h, ScanHooks).

#include <string>
#include <string_view>
#include <vector>

#include "plugins/plugin_format.h"

namespace lm {

// [any thread] The entries named *<suffix> in folders and, recursively, in their subfolders,
// links followed, in the order the folders and their entries come. Each real folder is searched
// once, however many links lead to it, so links that lead back cannot make the walk endless.
// Folders that cannot be read are passed over; a module is not searched into.
std::vector<std::string> findModules(const std::vector<std::string>& folders, std::string_view suffix);

// [any thread] The format's modules: found in its folders, else those the system registers;
// none when it has neither hook.
std::vector<std::string> installedModules(const ScanHooks& hooks);

}  // namespace lm
