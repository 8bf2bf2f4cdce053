#pragma once
// The LV2 path: the folders LV2 bundles are installed in. The scan lists the bundles found
// there and the world plugins are created from (plugins/lv2/lv2_world.h) loads the same ones,
// so that every plugin the scan lists can be created.

#include <string>
#include <vector>

namespace lm {

// [any thread] LV2_PATH's folders (colon-separated, empty parts skipped, a leading "~" being
// the home folder) when it is set, even to nothing; otherwise ~/.lv2, /usr/local/lib/lv2 and
// /usr/lib/lv2, in that order.
std::vector<std::string> lv2PathFolders();

}  // namespace lm
