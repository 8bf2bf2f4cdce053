#pragma once
// The plugin-host server's one FX engine and the lock that guards it between the server
// thread and the shared-memory processing thread.

#include <mutex>

#include "engine/engine.h"

namespace lm {

extern Engine gEngine;
extern std::mutex gEngineMutex;

}  // namespace lm
