/*
 * Turns a prepare's channel counts and layout names into the VST 3 speaker-arrangement pairs to
 * offer the plugin, in order of preference. resolveChannelRequest settles the request first.
 * candidateArrangements then chooses pairs by testing, in this order, an output layout, a
 * conversion, an input layout, mono, and a plain count. noArrangementMessage tests the same cases
 * in the same order, so its message describes the pairs that were tried. arrangementForLayout maps
 * ambisonic orders 1 to 4 and the named layouts, and returns 0 for any other layout.
 */
#include "plugins/vst3/vst3_arrangements.h"

#include <algorithm>

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 32;

namespace Arr = Steinberg::Vst::SpeakerArr;

// Indexed by order minus one, so order 1 gives kAmbi1stOrderACN.
constexpr SpeakerArrangement kAmbisonics[] = {Arr::kAmbi1stOrderACN, Arr::kAmbi2cdOrderACN,
                                              Arr::kAmbi3rdOrderACN, Arr::kAmbi4thOrderACN};

struct NamedArrangement {
  const char* name;
  SpeakerArrangement arrangement;
};

// "lcr" is offered as L R Cs (k30Music), the form effects tend to support.
constexpr NamedArrangement kNamed[] = {
    {"mono", Arr::kMono},  {"stereo", Arr::kStereo}, {"lcr", Arr::k30Music},   {"quad", Arr::k40Music},
    {"5.0", Arr::k50},     {"5.1", Arr::k51},        {"7.0", Arr::k70Music},   {"7.1", Arr::k71Music},
    {"4.0.4", Arr::k40_4}, {"5.0.4", Arr::k50_4},    {"5.1.4", Arr::k51_4},    {"7.1.4", Arr::k71_4},
};

// The output counts tried when converting: the requested one, then the common widths.
constexpr uint32_t kConversionWidths[] = {5, 2, 4, 6};

}  // namespace

ChannelRequest resolveChannelRequest(uint32_t inChannels, uint32_t outChannels, const std::string& inLayoutName,
                                     const std::string& outLayoutName) {
  ChannelRequest request;
  // A request of 0 becomes 1 and a request of 40 becomes 32.
  request.inChannels = std::clamp(inChannels, 1u, kMaxChannels);
  request.outChannels = std::clamp(outChannels, 1u, kMaxChannels);
  const GroupLayout* out = findGroupLayout(outLayoutName);
  // An output layout with no VST 3 arrangement is ignored, and the requested output count stands.
  if (out && arrangementForLayout(*out) != 0) {
    request.outLayout = out;
    request.outChannels = out->channelCount();
  }
  // An output layout that counts forces conversion even when its width equals the input count.
  request.convert = request.outChannels != request.inChannels || request.outLayout;
  const GroupLayout* in = findGroupLayout(inLayoutName);
  // Compared with the clamped input count, so a layout of another width is dropped.
  if (in && in->channelCount() == request.inChannels && arrangementForLayout(*in) != 0) request.inLayout = in;
  return request;
}

std::vector<SpeakerArrangement> arrangementsFor(uint32_t channels) {
  switch (channels) {
    case 1: return {Arr::kMono};
    case 2: return {Arr::kStereo};
    case 3: return {Arr::k30Cine, Arr::k30Music};
    case 4: return {Arr::k40Music, Arr::k40Cine};
    case 5: return {Arr::k50};
    case 6: return {Arr::k51, Arr::k60Cine};
    case 7: return {Arr::k70Music, Arr::k70Cine};
    case 8: return {Arr::k71Music, Arr::k71CineFullRear};
    default: return {};
  }
}

SpeakerArrangement arrangementForLayout(const GroupLayout& layout) {
  // A layout's ambisonic order is checked before its name.
  if (layout.order >= 1 && layout.order <= 4) return kAmbisonics[layout.order - 1];
  for (const NamedArrangement& named : kNamed)
    if (layout.name == named.name) return named.arrangement;
  return 0;
}

std::vector<ArrangementPair> candidateArrangements(const ChannelRequest& request) {
  std::vector<ArrangementPair> candidates;
  if (request.outLayout) {
    SpeakerArrangement out = arrangementForLayout(*request.outLayout);
    // An input layout offers only its own arrangement; otherwise every arrangement of the input
    // count is paired with the one output.
    auto ins = request.inLayout ? std::vector{arrangementForLayout(*request.inLayout)}
                                : arrangementsFor(request.inChannels);
    for (SpeakerArrangement in : ins) candidates.emplace_back(in, out);
  } else if (request.convert) {
    // The requested width comes first, then the others without repeats: an output of 2 gives
    // widths 2, 5, 4, 6. Each width pairs every input arrangement with every output arrangement,
    // so 3 in to 2 out tries (k30Cine, kStereo) and then (k30Music, kStereo).
    std::vector<uint32_t> widths{request.outChannels};
    for (uint32_t width : kConversionWidths)
      if (std::find(widths.begin(), widths.end(), width) == widths.end()) widths.push_back(width);
    for (uint32_t width : widths)
      for (SpeakerArrangement in : arrangementsFor(request.inChannels))
        for (SpeakerArrangement out : arrangementsFor(width)) candidates.emplace_back(in, out);
  } else if (request.inLayout) {
    SpeakerArrangement layout = arrangementForLayout(*request.inLayout);
    candidates.emplace_back(layout, layout);
  } else if (request.inChannels == 1) {
    // Mono in and out comes first, then mono to stereo, and last a stereo pair, which runs the
    // mono request as stereo.
    candidates = {{Arr::kMono, Arr::kMono}, {Arr::kMono, Arr::kStereo}, {Arr::kStereo, Arr::kStereo}};
  } else {
    // Counts above 8 have no arrangements, so the list is empty and the message falls through to
    // the last case.
    for (SpeakerArrangement arrangement : arrangementsFor(request.inChannels))
      candidates.emplace_back(arrangement, arrangement);
  }
  return candidates;
}

std::string noArrangementMessage(const ChannelRequest& request) {
  std::string count = std::to_string(request.inChannels);
  if (request.outLayout) {
    std::string from = request.inLayout ? request.inLayout->label : count + " channels";
    return "This plugin cannot turn " + from + " into " + request.outLayout->label;
  }
  if (request.convert) return "This plugin does not take " + count + " microphone inputs";
  if (request.inLayout) return "This plugin has no " + request.inLayout->label + " version";
  // A two-channel request reaching this point was offered only stereo in and out.
  if (request.inChannels == 2) return "This plugin has no stereo version, so it cannot run on a linked pair";
  if (request.inChannels == 1) return "Plugin accepts neither mono nor stereo";
  return "This plugin cannot run on " + count + " channels";
}

}  // namespace lm
