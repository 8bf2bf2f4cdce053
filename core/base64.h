#pragma once
// Base64 (RFC 4648 alphabet, "=" padding): a strict encoder and a tolerant decoder that skips
// line breaks and "=" anywhere and fails on any other character outside the alphabet.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lm {

std::string base64Encode(const uint8_t* data, size_t size);
// Empties out first; on false, out holds what was decoded before the bad character.
bool base64Decode(const std::string& text, std::vector<uint8_t>& out);

}  // namespace lm
