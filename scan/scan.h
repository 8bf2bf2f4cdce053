#pragma once
// The complete plugin list (every format of the registry, in its order) and the three ways to
// ask for it: the `scan` and `scan-module` command-line modes and the server's "scan" command.
// Scans (scan/module_scan.h) keep what modules gave in the user's scan cache
// (scan/scan_cache_file.h): a module whose files have not changed is not loaded again.

#include <cstdint>
#include <string>

#include "core/command_registry.h"
#include "core/json.h"

namespace lm {

struct ScanOptions {
  // "PROGRESS done/total path" lines on standard error as modules are loaded in children.
  bool progress = false;
  // Loads every module anew, ignoring what the cache holds, and rebuilds the cache from it.
  bool rescan = false;
};

// [control thread] {"failed":[...],"plugins":[...]}: the same with or without the cache.
Json scanAll(const ScanOptions& options);

// `scan [--rescan]`: redirects standard output, writes the scan result and a line feed to gOut,
// returns 0.
int runScanMode(bool rescan);

// `scan-module <module>`: redirects standard output, has the format whose modules are named like
// this one (by their suffix) load it, writes its entries and a line feed to gOut and ends the
// process with _Exit(0) (its modules are never unloaded); when no format loads such modules or
// the module cannot be listed, prints why on standard error and returns 2.
int runScanModuleMode(const std::string& module);

// [start-up] The "scan" command, with the optional flag "rescan": replies with scanAll, without
// progress, on the server thread.
void registerScanCommand(CommandRegistry& commands);

}  // namespace lm
