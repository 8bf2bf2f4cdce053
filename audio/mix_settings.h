#pragma once
// The mixer settings the application gave last ("mixer"), handed to the callback through the
// targets triple buffer. Only the frame loop writes them, so no lock is needed.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace lm {

// [frame loop] Reads a "mixer" request; when it is valid it becomes the last settings and
// goes to the callback. Otherwise false with err set, and nothing changes.
bool applyMixerRequest(const Json& request, std::string& err);

// [frame loop] Sends the last settings to the callback again when they were meant for this
// lane count (a new stream of the same width keeps its mix).
void republishMixTargets(uint32_t lanes);

}  // namespace lm
