/*
 * Checks that an LV2 id is "lv2:" followed by an absolute URI, and extracts that URI.
 */
#include "plugins/lv2/lv2_id.h"

#include <cctype>
#include <cstring>

namespace lm {
namespace {

bool isSchemeChar(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

// Characters RFC 3986 never allows in a URI, and which a Turtle IRI cannot hold.
bool isForbidden(unsigned char c) { return c <= ' ' || c >= 0x7f || std::strchr("<>\"{}|\\^`", c); }

// A scheme starting with a letter, a colon, and at least one character after it: "urn:x" passes,
// while ":x", "1a:x" and "urn:" fail.
bool isAbsoluteUri(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!isSchemeChar(static_cast<unsigned char>(text[i]))) return false;
  for (unsigned char c : text)
    if (isForbidden(c)) return false;
  return true;
}

}  // namespace

bool lv2UriFromId(const std::string& id, std::string& uri, std::string& error) {
  // An id without the prefix gives an empty rest, which isAbsoluteUri rejects, so both cases get
  // the same error.
  std::string rest = id.starts_with(kLv2IdPrefix) ? id.substr(std::strlen(kLv2IdPrefix)) : std::string();
  if (!isAbsoluteUri(rest)) {
    error = "Malformed LV2 id: " + id;
    return false;
  }
  uri = rest;
  return true;
}

}  // namespace lm
