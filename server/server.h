#pragma once
// The plugin-host server: reads frames on standard input on its own thread and answers each
// JSON request and audio block in arrival order, while the main thread runs the event loop.

#include "core/command_registry.h"

namespace lm {

// [server thread] Answers requests with `commands` until the input ends; never returns.
[[noreturn]] void serve(const CommandRegistry& commands);

}  // namespace lm
