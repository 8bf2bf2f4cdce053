#pragma once
// The plugin-host server's ARA commands (every name beginning with "ara"): one session at most.

#include "core/command_registry.h"

namespace lm {

// [start-up] Adds the ARA commands and the session's teardown as a shutdown step.
void registerAraCommands(CommandRegistry& commands);

}  // namespace lm
