#pragma once
// The complete plugin list (every format of the registry, in its order) and the three ways to
// ask for it: the `scan` and `scan-module` command-line modes and the server's "scan" command.

#include <cstdint>
#include <string>

#include "core/command_registry.h"
#include "core/json.h"

namespace lm {

// {"failed":[...],"plugins":[...]}. With progress on, "PROGRESS done/total path" lines go to
// standard error as modules are loaded in children.
Json scanAll(bool progress);

// `scan`: redirects standard output, writes the scan result and a line feed to gOut, returns 0.
int runScanMode();

// `scan-module <path>`: redirects standard output, writes the module's entries and a line feed
// to gOut and ends the process with _Exit(0) (its modules are never unloaded); when the
// module cannot be listed, prints why on standard error and returns 2.
int runScanModuleMode(const std::string& modulePath);

// [start-up] The "scan" command: replies with scanAll(false), on the server thread.
void registerScanCommand(CommandRegistry& commands);

}  // namespace lm
