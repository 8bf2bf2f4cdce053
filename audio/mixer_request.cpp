/*
 * Turns a "mixer" JSON request into a MixTargets record. readMixerRequest checks the row count,
 * the route shape, the bus layout and that every value fits a float, before writing anything but
 * the bus fields. It then fills gains, pans, routes, output gains and FX coefficients. readBuses,
 * which the self-test also uses, reads bus wiring from flat arrays holding busInputs slots per
 * bus.
 */
#include "audio/mixer_request.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/request_fields.h"

namespace lm {
namespace {

// A bus slot's lane, truncated; -1 (empty) for anything that is not a number of int range.
int32_t laneOf(const Json& value) {
  // The range test also fails for NaN, so NaN and out-of-range numbers become empty slots. For
  // example, 2.9 gives lane 2 and -0.5 gives 0.
  if (value.kind != Json::Number || !(value.numVal > -2147483648.0 && value.numVal < 2147483648.0)) return -1;
  return int32_t(value.numVal);
}

// A number that is not a finite 32-bit float (NaN, infinity, 1e39): once in a glide it never
// leaves, and every later sample of the lanes it touches is NaN.
bool beyondFloat(const Json& value) {
  // Written as !(x <= max) so that NaN, for which every comparison is false, also counts.
  // Non-numbers are not rejected here.
  return value.kind == Json::Number && !(std::fabs(value.numVal) <= std::numeric_limits<float>::max());
}

bool anyBeyondFloat(const Json& request) {
  for (const char* member : {"gains", "panL", "panR", "route", "busCoef", "fxCoef", "outGain"}) {
    const Json::ArrayType& values = request[member].array();
    if (std::any_of(values.begin(), values.end(), beyondFloat)) return true;
  }
  return false;
}

}  // namespace

uint32_t readBuses(const Json& request, MixTargets& t) {
  const Json::ArrayType& from = request["busFrom"].array();
  const Json::ArrayType& coef = request["busCoef"].array();
  const uint32_t inputs = uintField(request["busInputs"], 4);
  t.buses = 0;
  // Any inconsistency, such as 10 entries with busInputs 4, means no buses rather than an error.
  // busInputs defaults to 4.
  if (from.empty() || from.size() != coef.size() || inputs < 1 || inputs > kMixBusInputs || from.size() % inputs != 0)
    return 0;
  t.buses = uint32_t(std::min<size_t>(from.size() / inputs, kMixMaxRows));
  for (uint32_t i = 0; i < t.buses; ++i) {
    for (uint32_t j = 0; j < kMixBusInputs; ++j) {
      // Slots past busInputs are emptied, so a record reused across requests keeps no wiring from
      // before.
      const bool given = j < inputs;
      const size_t member = size_t(i) * inputs + j;
      t.busFrom[i][j] = given ? laneOf(from[member]) : -1;
      t.busCoef[i][j] = given ? floatField(coef[member], 0.0f) : 0.0f;
    }
  }
  return t.buses;
}

bool readMixerRequest(const Json& request, MixTargets& t, std::string& err) {
  const Json::ArrayType& gains = request["gains"].array();
  const Json::ArrayType& panL = request["panL"].array();
  const Json::ArrayType& panR = request["panR"].array();
  const size_t n = gains.size();
  if (n == 0 || n > kMixMaxRows || panL.size() != n || panR.size() != n) {
    err = "Bad mixer state";
    return false;
  }
  const uint32_t outs = uintField(request["outs"], 0);
  const Json::ArrayType& route = request["route"].array();
  if (outs > kMixMaxOutputs || (outs != 0 && route.size() != size_t(outs) * n)) {
    err = "Bad mixer route";
    return false;
  }
  const uint32_t buses = readBuses(request, t);
  // At least one row must remain a lane: with 4 gains, up to 3 buses are allowed.
  if (buses >= n) {
    err = "Bad mixer buses";
    return false;
  }
  if (anyBeyondFloat(request)) {
    err = "Mixer values must be finite 32-bit numbers";
    return false;
  }
  t.lanes = uint32_t(n) - buses;
  t.outs = outs;
  const Json::ArrayType& outGain = request["outGain"].array();
  // All 32 output gains can be set here, and missing ones are 1.
  for (uint32_t k = 0; k < kMixMaxOutputs; ++k) t.outGain[k] = k < outGain.size() ? floatField(outGain[k], 1.0f) : 1.0f;
  const Json::ArrayType& fxCoef = request["fxCoef"].array();
  // FX coefficients are taken only when given for every row, kLaneMixCoefs each. Otherwise all are
  // zero.
  const bool hasFxCoef = fxCoef.size() == kLaneMixCoefs * n;
  for (size_t r = 0; r < n; ++r) {
    t.gain[r] = floatField(gains[r], 0.0f);
    t.panL[r] = floatField(panL[r], 0.0f);
    t.panR[r] = floatField(panR[r], 0.0f);
    // route is row by row, outs numbers per row. With outs 0 nothing is read and panL / panR route
    // instead.
    for (uint32_t k = 0; k < outs; ++k) t.route[r][k] = floatField(route[r * outs + k], 0.0f);
    for (uint32_t k = 0; k < kLaneMixCoefs; ++k) t.fxCoef[r][k] = hasFxCoef ? floatField(fxCoef[kLaneMixCoefs * r + k], 0.0f) : 0.0f;
  }
  return true;
}

}  // namespace lm
