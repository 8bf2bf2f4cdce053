#pragma once
// Which main-bus speaker arrangements a VST 3 effect is offered for a channel count and the
// named layouts of its insert, in order of preference, and what to say when it takes none.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugins/layouts.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace lm {

using Steinberg::Vst::SpeakerArrangement;

// (input bus 0, output bus 0)
using ArrangementPair = std::pair<SpeakerArrangement, SpeakerArrangement>;

// The channel request of one prepare, with the named layouts that count.
struct ChannelRequest {
  uint32_t inChannels = 1;
  uint32_t outChannels = 1;                // the output layout's count when that layout counts
  const GroupLayout* inLayout = nullptr;   // counts only when its width is inChannels
  const GroupLayout* outLayout = nullptr;  // counts only when it has a VST 3 arrangement
  bool convert = false;                    // the output differs from the input
};

// Clamps both counts to 1..32 and keeps the layouts that count.
ChannelRequest resolveChannelRequest(uint32_t inChannels, uint32_t outChannels, const std::string& inLayoutName,
                                     const std::string& outLayoutName);

// The arrangements for a bare channel count, best first; none for 0 or more than 8.
std::vector<SpeakerArrangement> arrangementsFor(uint32_t channels);

// The VST 3 arrangement of a named layout, 0 when it has none.
SpeakerArrangement arrangementForLayout(const GroupLayout& layout);

std::vector<ArrangementPair> candidateArrangements(const ChannelRequest& request);

// The user's message when the plugin accepted none of the candidates.
std::string noArrangementMessage(const ChannelRequest& request);

}  // namespace lm
