#pragma once
// How a fuzz input reaches a parser of a Base64-carried blob (the VST 3 settings, the ARA
// archive): as the text itself, and as the blob's bytes encoded first, so that the fuzzer steers
// the binary layout directly; and, for the round trip, split in two parts to encode.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base64.h"

namespace lm {

// The input after its first byte, split where that byte says: 0 puts everything in `second`,
// 255 everything in `first`.
struct InputParts {
  const uint8_t* first = nullptr;
  size_t firstSize = 0;
  const uint8_t* second = nullptr;
  size_t secondSize = 0;
};

// Calls checkText with the input as text and with the Base64 text of its bytes, then
// checkParts with the input split in two (when it is not empty).
template <typename CheckText, typename CheckParts>
void checkBlobInput(const uint8_t* data, size_t size, CheckText checkText, CheckParts checkParts) {
  checkText(std::string(reinterpret_cast<const char*>(data), size));
  checkText(base64Encode(data, size));
  if (size == 0) return;
  const size_t firstSize = data[0] * (size - 1) / 255;
  checkParts(InputParts{data + 1, firstSize, data + 1 + firstSize, size - 1 - firstSize});
}

}  // namespace lm
