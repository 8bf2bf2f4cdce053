#pragma once
// The plugin-host server: reads frames on standard input on its own thread and answers each
// JSON request and audio block in arrival order, while the main thread runs the event loop.

#include <cstdint>
#include <vector>

namespace lm {

[[noreturn]] void serve();

// One kind-1 frame: exactly one reply with its id (or, for "shutdown", a reply and the end).
void handleJson(uint32_t id, const std::vector<uint8_t>& payload);

}  // namespace lm
