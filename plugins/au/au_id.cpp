/*
 * Converts between "au:type:subtype:manufacturer" ids and component descriptions. Each four-byte
 * code is packed into a 32-bit value with its first byte highest, and unpacked the same way.
 */
#include "plugins/au/au_id.h"

namespace lm {
namespace {

bool parseFourCC(const std::string& code, uint32_t& value) {
  if (code.size() != 4) return false;
  value = 0;
  // For example, "aufx" becomes 0x61756678.
  for (unsigned char c : code) value = (value << 8) | c;
  return true;
}

std::string fourCCText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((code >> shift) & 0xFF);
    // A code with a zero byte gives fewer than four characters.
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

bool parseAUId(const std::string& id, AudioComponentDescription& description) {
  if (!id.starts_with("au:")) return false;
  // The search starts at index 3, past the prefix's colon; an empty type gives typeEnd 3 and then
  // fails the size check.
  size_t typeEnd = id.find(':', 3);
  if (typeEnd == std::string::npos) return false;
  size_t subtypeEnd = id.find(':', typeEnd + 1);
  if (subtypeEnd == std::string::npos) return false;
  // The fields not parsed here start at zero. After a failure, the codes parsed so far stay in the
  // description.
  description = AudioComponentDescription{};
  return parseFourCC(id.substr(3, typeEnd - 3), description.componentType) &&
         parseFourCC(id.substr(typeEnd + 1, subtypeEnd - typeEnd - 1), description.componentSubType) &&
         parseFourCC(id.substr(subtypeEnd + 1), description.componentManufacturer);
}

std::string auIdText(const AudioComponentDescription& description) {
  return "au:" + fourCCText(description.componentType) + ":" + fourCCText(description.componentSubType) + ":" +
         fourCCText(description.componentManufacturer);
}

}  // namespace lm
