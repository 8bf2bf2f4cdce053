#pragma once
// The Audio Unit side of ARA: an instance made for ARA, the format's createForAra. Only such an
// instance offers the ARA extension (AUInstance::ara()), whose factory and binding are read
// through the unit's version 2 handle.

#include <memory>
#include <string>

#include "plugins/au/au_platform.h"
#include "plugins/plugin_instance.h"

namespace lm {

// [control thread, never the main thread] The unit an "au:" id names, instantiated once (no
// out-of-process attempt) so that it has the handle the ARA properties are read through;
// null with error.
std::unique_ptr<PluginInstance> createAUPluginForAra(AUPlatform& platform, const std::string& id, std::string& error);
std::unique_ptr<PluginInstance> createAUPluginForAra(const std::string& id, std::string& error);  // on auPlatform()

}  // namespace lm
