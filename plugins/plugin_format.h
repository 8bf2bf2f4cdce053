#pragma once
// The plugin formats this build hosts, each one entry of a registry: its id prefix, its name,
// how to create a plugin from an id (and, where the format must load it its own way, one for
// an ARA session) and how to list the installed plugins. createPlugin, the scan and "hello"
// read the registry (createAraPlugin too); a new format adds one entry in plugins/formats.cpp.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/json.h"
#include "plugins/plugin_instance.h"

namespace lm {

class ScanCache;  // plugins/scan_cache.h

// Reports the modules loaded in children: done (the finished ones) counts from 0 with one call
// per module, naming it, then once more with done == total and an empty path. The modules are
// named in the order the scan lists them, whatever order they load in, so the calls are the
// same however many load at once; with several at once, a call comes as soon as done modules
// have finished, and the module it names may be waiting, loading or finished.
using ScanProgress = std::function<void(size_t done, size_t total, const std::string& modulePath)>;

// What a format's scan is given.
struct ScanContext {
  ScanProgress progress;       // may be empty
  ScanCache* cache = nullptr;  // what modules gave in earlier scans; null: every module is loaded
};

struct PluginFormat {
  const char* name;      // "VST3": the "format" of its scan entries and its name in "hello"
  const char* idPrefix;  // "vst3:": the plugin ids this format creates
  // [control thread] A null result always comes with a non-empty error.
  std::unique_ptr<PluginInstance> (*create)(const std::string& id, std::string& error);
  // [control thread] {"failed":[{"error","path"}...],"plugins":[entries...]}.
  Json (*scan)(const ScanContext& context);
  // [control thread] Like create, for a format whose plugins offer the ARA extension only when
  // loaded a way of its own; null: create's plugins offer it where they can.
  std::unique_ptr<PluginInstance> (*createForAra)(const std::string& id, std::string& error) = nullptr;
};

// [any thread] The formats in the order scans list them.
std::span<const PluginFormat> pluginFormats();

// [control thread] "vst3:<bundle path>|<class id>" or "au:<type>:<subtype>:<manufacturer>",
// created by the format whose prefix the id has. A null result always comes with a non-empty
// error.
std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error);

// [control thread] Like createPlugin, for binding to an ARA document: through the format's
// createForAra where it has one.
std::unique_ptr<PluginInstance> createAraPlugin(const std::string& id, std::string& error);

}  // namespace lm
