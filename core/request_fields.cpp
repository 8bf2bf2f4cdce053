/*
 * Turns JSON numbers into integer types by truncating toward zero and saturating at the target
 * range, so that NaN or out-of-range input never reaches an undefined cast.
 */
#include "core/request_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lm {
namespace {

uint32_t truncateToUint(double number) {
  // The negated test sends NaN to 0 as well; 3.9 gives 3.
  if (!(number > 0)) return 0;
  if (number >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(number);
}

}  // namespace

bool isFiniteNumber(const Json& value) { return value.kind == Json::Number && std::isfinite(value.numVal); }

int intField(const Json& value, int def) {
  if (!isFiniteNumber(value)) return def;
  // Clamping before the cast keeps it defined: 1e12 becomes 2147483647, and -3.7 truncates to -3.
  return int(std::clamp(value.numVal, double(std::numeric_limits<int32_t>::min()),
                        double(std::numeric_limits<int32_t>::max())));
}

uint32_t uintField(const Json& value, uint32_t def) {
  // NaN fails this test and takes def; infinity passes and saturates.
  if (value.kind != Json::Number || !(value.numVal >= 0)) return def;
  return truncateToUint(value.numVal);
}

std::vector<uint32_t> uintList(const Json& value) {
  std::vector<uint32_t> out;
  for (const Json& element : value.array())
    if (element.kind == Json::Number) out.push_back(truncateToUint(element.numVal));
  return out;
}

std::vector<float> floatList(const Json& value) {
  std::vector<float> out;
  for (const Json& element : value.array())
    if (element.kind == Json::Number) out.push_back(float(element.numVal));
  return out;
}

}  // namespace lm
