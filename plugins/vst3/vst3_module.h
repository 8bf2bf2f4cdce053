#pragma once
// Finding and loading the VST 3 module a plugin id names.

#include <memory>
#include <string>

#include "plugins/plugin_instance.h"
#include "public.sdk/source/vst/hosting/module.h"

namespace lm {

// A class id as plugin ids carry it: only its hexadecimal digits, in upper case, so that
// "{4c4d5445-...}" and "4C4D5445..." name the same class. The scan writes ids in this form
// and the lookup compares in it. Any thread.
std::string normalisedClassId(const std::string& text);

// Module::create with the file-system failures the SDK throws (a link loop, a bundle the user
// may not read) reported as the system's reason instead. Main thread only.
VST3::Hosting::Module::Ptr loadModule(const std::string& path, std::string& error);

// "vst3:" module path "|" class id. Returns the module, loaded on the main thread once per
// process and kept loaded, and in classId the id's class id as normalisedClassId gives it.
// Null with error set when the id is malformed or the module cannot be loaded.
std::shared_ptr<VST3::Hosting::Module> moduleForId(const std::string& id, std::string& classId,
                                                   std::string& error);

// [control thread] The plugin a "vst3:" id names, created and loaded on the main thread.
std::unique_ptr<PluginInstance> createVst3Plugin(const std::string& id, std::string& error);

}  // namespace lm
