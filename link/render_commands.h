#pragma once
// The plugin-host server's "attachRenderShm": at most one render region (core/fx_region.h), a
// client's offline render whose blocks the engine processes in place, exactly as it processes
// the pipe's audio blocks. The client ends the render through the region (its `stop`); the
// region is let go at the next attach, at "shutdown" and with the process at end of input.

#include <mutex>

#include "core/command_registry.h"
#include "engine/engine.h"

namespace lm {

// [start-up] Adds the command (it does not hold the engine's lock as a whole) and detaching as
// a shutdown step. Blocks are processed through `engine` under `engineLock`.
void registerRenderRegionCommand(CommandRegistry& commands, Engine& engine, std::mutex& engineLock);

}  // namespace lm
