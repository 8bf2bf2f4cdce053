#pragma once
// How an Audio Unit's first input and output bus are given formats: the plan made from a
// prepare request and the named layouts, and the search for a pair of formats the unit takes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/au/au_formats.h"
#include "plugins/au/au_platform.h"
#include "plugins/layouts.h"

namespace lm {

struct AUChannelPlan {
  double sampleRate = 48000;
  uint32_t inChannels = 1;
  bool convert = false;                    // the output is not simply the input's channels
  const GroupLayout* inLayout = nullptr;   // the input layout, only when it counts
  const GroupLayout* outLayout = nullptr;  // the output layout
  // With neither layout: the channel-count pairs (in, out) to try, in order.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // With a layout: the formats to try on the input and, with an output layout, the output.
  std::vector<GroupFormat> inputFormats;
  std::vector<GroupFormat> outputFormats;
};

// [any thread] inChannels and outChannels clamped to 1..32. An output layout sets the output
// width; the input layout counts when its width is the input's and the output is not a
// different width without an output layout.
AUChannelPlan planChannels(const AUPlatform& platform, double sampleRate, uint32_t inChannels, uint32_t outChannels,
                           const std::string& inLayoutName, const std::string& outLayoutName);

// The accepted pair.
struct AUBusSetup {
  uint32_t processIn = 0;
  uint32_t processOut = 0;
  std::vector<int> inOrder;   // empty unless the input layout counts
  std::vector<int> outOrder;  // engine output channel -> unit output channel
};

// [main thread] Tries the plan's formats on input bus 0 and output bus 0 until the unit
// accepts a pair; false with a message for the user when it accepts none or has no busses.
bool negotiateFormats(AUUnit& unit, const AUPlatform& platform, const AUChannelPlan& plan, AUBusSetup& setup,
                      std::string& error);

}  // namespace lm
