#pragma once
// Where LV2 plugins' files go: every file a plugin makes, and every copy kept with a saved
// state, lies in the user's data folder ($XDG_DATA_HOME/lm-plugin-host, else
// ~/.local/share/lm-plugin-host), never anywhere else.

#include <string>

namespace lm {

// [any thread] A new, empty folder of its own under the data folder's `area` ("lv2-scratch",
// "lv2-state"), made with any missing parents; empty when it cannot be made.
std::string makeLv2Folder(const std::string& area);

// [any thread] Removes `folder` if it is still empty.
void removeLv2FolderIfEmpty(const std::string& folder);
// [any thread] Removes `folder`, made by makeLv2Folder, with everything in it.
void removeLv2Folder(const std::string& folder);

}  // namespace lm
