#pragma once

#include <cstdint>
#include <vector>

namespace lm {

// A kind-2 frame: checked, processed in place through the engine and written back from the
// same buffer (no copy, no allocation once the buffer has grown), or answered with an error.
void handleAudioBlock(uint32_t id, std::vector<uint8_t>& payload);

}  // namespace lm
