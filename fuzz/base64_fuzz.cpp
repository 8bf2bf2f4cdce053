// Base64. The input's bytes encode to text of the expected length in the alphabet, which
// decodes back to them; and the input read as text decodes exactly as a reference decoder
// written here, which works in whole groups of four characters rather than bit by bit.
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reference: drops line breaks and "=", stops at the first other character outside the
// alphabet (false), and turns each group of four values into three bytes, a final group of
// two or three values into one or two.
bool referenceDecode(std::string_view text, std::vector<uint8_t>& out) {
  std::vector<uint32_t> values;
  bool valid = true;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '=') continue;
    const size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) {
      valid = false;
      break;
    }
    values.push_back(uint32_t(value));
  }
  out.clear();
  size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    const uint32_t bits = values[i] << 18 | values[i + 1] << 12 | values[i + 2] << 6 | values[i + 3];
    out.push_back(uint8_t(bits >> 16));
    out.push_back(uint8_t(bits >> 8));
    out.push_back(uint8_t(bits));
  }
  const size_t rest = values.size() - i;
  if (rest >= 2) out.push_back(uint8_t(values[i] << 2 | values[i + 1] >> 4));
  if (rest == 3) out.push_back(uint8_t(values[i + 1] << 4 | values[i + 2] >> 2));
  return valid;
}

void checkEncoding(const uint8_t* data, size_t size) {
  const std::string text = base64Encode(data, size);
  LM_FUZZ_CHECK(text.size() == (size + 2) / 3 * 4);
  const size_t padding = size % 3 == 0 ? 0 : 3 - size % 3;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool isPadding = i >= text.size() - padding;
    LM_FUZZ_CHECK(isPadding ? text[i] == '=' : kAlphabet.find(text[i]) != std::string_view::npos);
  }
  std::vector<uint8_t> decoded;
  LM_FUZZ_CHECK(base64Decode(text, decoded));
  LM_FUZZ_CHECK(decoded == std::vector<uint8_t>(data, data + size));
}

void checkDecoding(const std::string& text) {
  std::vector<uint8_t> decoded = {1, 2, 3};  // emptied first
  std::vector<uint8_t> expected;
  LM_FUZZ_CHECK(base64Decode(text, decoded) == referenceDecode(text, expected));
  LM_FUZZ_CHECK(decoded == expected);
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lm::checkEncoding(data, size);
  lm::checkDecoding(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
