/*
 * Encodes each 3 bytes as four 6-bit alphabet indices, and pads a 1- or 2-byte tail out to four
 * characters. Decodes with a 256-entry table, gathering 6 bits per character and emitting a byte
 * whenever 8 or more are pending.
 */
#include "core/base64.h"

#include <array>

namespace lm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kSkip = -1;     // line breaks and padding may stand anywhere
constexpr int8_t kInvalid = -2;

// Built at compile time: any byte outside the alphabet is invalid unless it is one of the skipped
// characters.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[uint8_t(kAlphabet[i])] = int8_t(i);
  table['\n'] = table['\r'] = table['='] = kSkip;
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole 4-character groups: 4 bytes give 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t bits = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kAlphabet[bits >> 18];
    out += kAlphabet[bits >> 12 & 63];
    out += kAlphabet[bits >> 6 & 63];
    out += kAlphabet[bits & 63];
  }
  size_t rest = size - i;
  if (rest > 0) {
    // Example for the single byte 0x4D: the bits split as 010011 010000, giving indices 19 and 16
    // and so "TQ==".
    uint32_t bits = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    out += kAlphabet[bits >> 18];
    out += kAlphabet[bits >> 12 & 63];
    out += rest == 2 ? kAlphabet[bits >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

bool base64Decode(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t accumulator = 0;
  int pendingBits = 0;
  for (char c : text) {
    int8_t value = kDecodeTable[uint8_t(c)];
    if (value == kSkip) continue;
    if (value == kInvalid) return false;
    // High bits may shift out of the accumulator, but only the low pendingBits + 6 bits are read.
    // Example "TQ": 19 then 16 make 12 bits, pendingBits drops to 4, and 1232 >> 4 yields 0x4D.
    accumulator = accumulator << 6 | uint32_t(value);
    pendingBits += 6;
    if (pendingBits >= 8) {
      pendingBits -= 8;
      out.push_back(uint8_t(accumulator >> pendingBits));
    }
  }
  return true;
}

}  // namespace lm
