#pragma once
// The `mix-selftest` mode: the output server's mixer run offline on audio given as JSON, so
// its smoothing, panning, buses and meters can be checked without a device.
//
// Input: {"channels": lanes 1..128, "sampleRate" (48000), "input": interleaved numbers,
// "steps": [{"gains", "panL", "panR", "busFrom", "busCoef", "busInputs", "outGain" (first two
// used), "frames"}...]}. Output: {"L", "R", "pre", "post", "out"}.

#include <string>

namespace lm {

// [any thread] 0 with the result in output; 2 with {"error":"bad selftest input"}.
int runMixSelftest(const std::string& input, std::string& output);

// [main thread] The mode: redirects standard output, reads standard input to its end and
// writes the self-test's output and a line feed to gOut; returns the self-test's status.
int runMixSelftestMode();

}  // namespace lm
