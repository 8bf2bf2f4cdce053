#pragma once
// Audio Unit plugin ids: "au:" type ":" subtype ":" manufacturer, each code a four-character
// code of exactly four bytes, first byte most significant.

#include <cstdint>
#include <string>

#include "plugins/au/au_platform.h"

namespace lm {

// [any thread] The type is everything from index 3 to the first ":" after it, the subtype runs
// to the next ":", the manufacturer is the rest; false unless each is exactly four bytes.
bool parseAUId(const std::string& id, AudioComponentDescription& description);

// [any thread] The id of a component: each code as its characters, cut at its first zero byte.
std::string auIdText(const AudioComponentDescription& description);

}  // namespace lm
