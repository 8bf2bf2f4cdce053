#pragma once
// The plugin-host server's "attachShm" and "detachShm": at most one FX link, fed by
// the audio output server's region of that name.

#include <mutex>

#include "core/command_registry.h"
#include "engine/engine.h"

namespace lm {

// [start-up] Adds both commands (neither holds the engine's lock as a whole) and detaching as
// a shutdown step. The link processes through `engine` under `engineLock`.
void registerFxLinkCommands(CommandRegistry& commands, Engine& engine, std::mutex& engineLock);

}  // namespace lm
