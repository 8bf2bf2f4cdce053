#pragma once
// Listing one module in a throw-away child of this executable (`scan-module PATH`, which finds
// the module's format by its name), so a module that crashes or hangs while loading costs only
// its own entry.

#include <functional>
#include <string>

#include "plugins/plugin_format.h"

namespace lm {

// What a module's child gave, and whether a child was started at all: when it was not, the
// failure is ours, says nothing about the module and is not to be cached.
struct ChildListing {
  ModuleListing listing;
  bool started = true;
};

// [any thread] Lists the module of the format in a child of its own; the scan runs several at
// once. The scan takes it as a parameter so that tests can list in process what a child would.
using ChildRunner = std::function<ChildListing(const PluginFormat& format, const std::string& module)>;

// [any thread] The real runner: `scan-module <module>`, given a minute (or LM_SCAN_TIMEOUT_MS)
// to print the module's entries. The child finds the format again by the module's name.
ChildListing listInChildProcess(const PluginFormat& format, const std::string& module);

}  // namespace lm
