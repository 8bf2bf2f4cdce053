#include "server/server_state.h"

namespace lm {

Engine gEngine;
std::mutex gEngineMutex;

}  // namespace lm
