#pragma once
// Finding and loading the VST 3 module a plugin id names.

#include <memory>
#include <string>

#include "plugins/plugin_instance.h"
#include "public.sdk/source/vst/hosting/module.h"

namespace lm {

// "vst3:" module path "|" class id. Returns the module, loaded on the main thread once per
// process and kept loaded, and in classId the class id reduced to its hexadecimal digits in
// upper case. Null with error set when the id is malformed or the module cannot be loaded.
std::shared_ptr<VST3::Hosting::Module> moduleForId(const std::string& id, std::string& classId,
                                                   std::string& error);

// [control thread] The plugin a "vst3:" id names, created and loaded on the main thread.
std::unique_ptr<PluginInstance> createVst3Plugin(const std::string& id, std::string& error);

}  // namespace lm
