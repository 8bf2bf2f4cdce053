#pragma once
// LV2 plugin ids: "lv2:" followed by the plugin's URI, as a scan lists them.

#include <string>

namespace lm {

inline constexpr char kLv2IdPrefix[] = "lv2:";

// [any thread] The plugin URI of `id`; false with "Malformed LV2 id: <id>" when the rest is
// not an absolute URI (a scheme, a colon, then characters a URI may hold).
bool lv2UriFromId(const std::string& id, std::string& uri, std::string& error);

}  // namespace lm
