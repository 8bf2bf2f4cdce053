#pragma once
// The plugin-host server's one FX engine and the lock that guards it between the server
// thread and the shared-memory processing thread.

#include <mutex>

#include "engine/engine.h"

namespace lm {

// [server thread with gEngineMutex held, or a processing thread that holds it] The engine
// exists from static initialisation (48 kHz, 4096 frames, 0 channels until "prepare").
extern Engine gEngine;
// [any thread] Held by the server thread around each pipe block and for each engine-changing
// command including its reply; a realtime thread only ever tries it.
extern std::mutex gEngineMutex;

}  // namespace lm
