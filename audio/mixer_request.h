#pragma once
// Mixer targets read from JSON: the "mixer" command's request and the bus arrays that the
// command and the mix self-test share. Requests are read leniently: a member that is not a
// number reads as 0 (-1 for a bus slot).

#include <cstdint>
#include <string>

#include "audio/mixer.h"
#include "core/json.h"

namespace lm {

// "busFrom", "busCoef" and "busInputs" (default 4) into t's bus part. No buses (0) when
// "busFrom" is empty, the two arrays differ in length, "busInputs" is not within 1..32 or
// does not divide the length; otherwise length / busInputs, at most 128. Sets t.buses.
uint32_t readBuses(const Json& request, MixTargets& t);

// The whole "mixer" request into t. False with err set ("Bad mixer state", "Bad mixer
// route", "Bad mixer buses", "Mixer values must be finite 32-bit numbers" for a NaN,
// infinity or number beyond the float range in any value array) when the request is refused;
// t is then partly written.
bool readMixerRequest(const Json& request, MixTargets& t, std::string& err);

}  // namespace lm
