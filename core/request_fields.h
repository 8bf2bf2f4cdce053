#pragma once
// How request members are read: leniently, an absent member or one of the wrong kind takes
// the default, and flags count only as the literal true.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace lm {

// A number as it is; else def.
inline double numberField(const Json& value, double def) { return value.kind == Json::Number ? value.numVal : def; }
// A number as a float; else def.
inline float floatField(const Json& value, float def) { return value.kind == Json::Number ? float(value.numVal) : def; }
// A finite number.
bool isFiniteNumber(const Json& value);
// A finite number truncated toward zero and saturated to the int range; else def.
int intField(const Json& value, int def);
// A number 0 or more, truncated toward zero (numbers beyond the range saturate); else def.
uint32_t uintField(const Json& value, uint32_t def);
// Each number element truncated toward zero (0 and negatives become 0); other elements skipped.
std::vector<uint32_t> uintList(const Json& value);
// Each number element as a float; other elements skipped.
std::vector<float> floatList(const Json& value);
inline bool flagField(const Json& value) { return value.kind == Json::Bool && value.boolVal; }

}  // namespace lm
