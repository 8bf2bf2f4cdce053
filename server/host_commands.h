#pragma once
// The plugin-host server's own commands (the engine, its plugins, their editors, "hello" and
// "shutdown"), added to the server's registry.

#include "core/command_registry.h"

namespace lm {

// [start-up] "shutdown" runs the registry's shutdown steps, so `commands` must outlive serving.
void registerHostCommands(CommandRegistry& commands);

}  // namespace lm
