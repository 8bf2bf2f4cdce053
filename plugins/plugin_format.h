#pragma once
// The plugin formats this build hosts, each one entry of a registry: its id prefix, its name,
// how to create a plugin from an id (and, where the format must load it its own way, one for
// an ARA session) and the hooks the scan (scan/module_scan.h) lists its installed plugins
// through. createPlugin, createAraPlugin, the scan and "hello" read the registry; a new format
// adds one entry in plugins/formats.cpp.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "plugins/plugin_instance.h"

namespace lm {

// What listing one module gave.
struct ModuleListing {
  Json plugins;       // its scan entries, an array, when it was listed
  std::string error;  // why not, when plugins is not an array
};

// What a look at a module's metadata came to.
enum class MetadataLook {
  kListed,      // the listing holds the module's entries, or why its metadata lists none
  kUnreadable,  // the module could not be looked into; the listing's error says why
  kNeedsCode,   // the metadata does not say: the module must be loaded to be listed
};

// How a format's installed plugins are found and listed. A module is what one listing covers,
// named by a text (a bundle's path); the scan finds the modules, orders, caches and runs the
// children, and asks the format only what the hooks below answer. A hook a format lacks is
// null. Every hook but listInProcess: [any thread], never two of one format at once.
struct ScanHooks {
  // Where the modules live: the folders searched, in order and recursively, for entries whose
  // names end in moduleSuffix (".vst3"). A module is not searched into.
  const char* moduleSuffix = nullptr;
  std::vector<std::string> (*moduleFolders)() = nullptr;
  // Or, for a format whose plugins the system registers rather than keeps in folders (or that
  // finds them in its folders its own way), its modules as the system names them.
  std::vector<std::string> (*registeredModules)() = nullptr;

  // A text that changes whenever the module does: the scan cache keeps a listing under it.
  // Without it the format's listings are never cached.
  std::string (*stamp)(const std::string& module) = nullptr;
  // How costly the module is to load (its binary's size): children start with the costliest.
  uint64_t (*loadCost)(const std::string& module) = nullptr;

  // Lists the module from its metadata, loading no code. With listInProcess as well, it is a
  // quick look made at every scan before the cache is asked, deciding whether a child must
  // load the module; without, it is the format's whole listing, kept in the cache, and
  // kNeedsCode counts as a failure.
  MetadataLook (*listFromMetadata)(const std::string& module, ModuleListing& listing) = nullptr;
  // [main thread of a `scan-module` child] Loads the module and returns the array of its
  // entries, or Null with error set. The module stays loaded until the process ends. Without
  // it the format lists from metadata only and needs no child at all.
  Json (*listInProcess)(const std::string& module, std::string& error) = nullptr;
};

struct PluginFormat {
  const char* name;      // "VST3": the "format" of its scan entries and its name in "hello"
  const char* idPrefix;  // "vst3:": the plugin ids this format creates
  // [control thread] A null result always comes with a non-empty error.
  std::unique_ptr<PluginInstance> (*create)(const std::string& id, std::string& error);
  ScanHooks scan;
  // [control thread] Like create, for a format whose plugins offer the ARA extension only when
  // loaded a way of its own; null: create's plugins offer it where they can.
  std::unique_ptr<PluginInstance> (*createForAra)(const std::string& id, std::string& error) = nullptr;
};

// [any thread] The formats in the order scans list them.
std::span<const PluginFormat> pluginFormats();

// [control thread] "vst3:<bundle path>|<class id>" or "au:<type>:<subtype>:<manufacturer>",
// created by the format whose prefix the id has, checked in debug builds (checkedInThisBuild).
// A null result always comes with a non-empty error.
std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error);

// [control thread] Like createPlugin, for binding to an ARA document: through the format's
// createForAra where it has one.
std::unique_ptr<PluginInstance> createAraPlugin(const std::string& id, std::string& error);

}  // namespace lm
