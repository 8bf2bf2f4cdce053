#pragma once
// LV2 plugins, hosted through lilv: the format's entry of the registry and its factory.

#include <memory>
#include <string>

#include "plugins/plugin_format.h"
#include "plugins/plugin_instance.h"

namespace lm {

PluginFormat lv2Format();

// [control thread] "lv2:<plugin URI>". A null result always comes with a non-empty error:
// "Malformed LV2 id: <id>", "Plugin is not installed on this computer" for a URI no bundle on
// the LV2 path describes, or the reason the plugin could not be instantiated.
std::unique_ptr<PluginInstance> createLv2Plugin(const std::string& id, std::string& error);

}  // namespace lm
