#pragma once
// The settings text of a VST 3 plugin: Base64 of one blob
//   "LMV3", u32 component size, component state, u32 controller size, controller state
// (sizes little-endian; the controller part is empty when the plugin has none; bytes after the
// controller state are ignored). Pure functions, [any thread].

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lm {

// A decoded blob with its two states as ranges of its bytes, so they are handed to the plugin
// without a copy.
struct Vst3SettingsBlob {
  std::vector<uint8_t> bytes;
  size_t componentOffset = 0;
  size_t componentSize = 0;
  size_t controllerOffset = 0;
  size_t controllerSize = 0;

  uint8_t* component() { return bytes.data() + componentOffset; }
  uint8_t* controller() { return bytes.data() + controllerOffset; }
};

// Each size is written truncated to 32 bits, followed by that many of the state's bytes.
std::string encodeVst3Settings(const uint8_t* component, size_t componentSize, const uint8_t* controller,
                               size_t controllerSize);

// False with error "Settings are not a VST3 state" (not Base64, shorter than 12 bytes, another
// magic) or "Settings are truncated" (a size reaches past the end).
bool decodeVst3Settings(const std::string& text, Vst3SettingsBlob& blob, std::string& error);

}  // namespace lm
