#pragma once
// The plugin-host server's commands whose names begin with "ara": one ARA session at most.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace lm {

void handleAraCommand(uint32_t id, const std::string& cmd, const Json& request);

// Destroys the open session, if any ("shutdown").
void closeAraSession();

}  // namespace lm
