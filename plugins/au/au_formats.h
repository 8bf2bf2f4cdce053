#pragma once
// The stream formats offered to an Audio Unit's busses, and channel orders between the
// engine's channels (the WAV order of plugins/layouts.h) and a format's channels. Formats are
// plain data (plugins/au/au_platform.h); the tags and labels are CoreAudio's values.

#include <cstdint>
#include <vector>

#include "plugins/au/au_platform.h"
#include "plugins/layouts.h"

namespace lm {

// A candidate format with its channel order: order[i] is the format's channel that carries
// the engine's channel i.
struct GroupFormat {
  AUStreamFormat format;
  std::vector<int> order;
};

// [any thread] 0, 1, ..., channels - 1: every channel where it is.
std::vector<int> identityOrder(uint32_t channels);

// [any thread] The CoreAudio channel label of each of the layout's channels, in WAV order:
// the ACN labels for ambisonics, speaker labels otherwise (unknown speakers 0xFFFFFFFF).
std::vector<uint32_t> channelLabels(const GroupLayout& layout);

// [any thread] The formats for `channels` channels without a named layout: one plain format
// up to two channels; from three on, the usual layouts of that width, then discrete order.
std::vector<AUStreamFormat> formatsFor(double sampleRate, uint32_t channels);

// [any thread] The formats for a named layout, best first: one plain format up to two
// channels; otherwise the layout's own tag (ambisonic ACN SN3D, or the speaker layout's usual
// tag, its channels matched to the WAV order by label) if it fits, then always a layout made
// of the WAV order's channel labels.
std::vector<GroupFormat> formatsForLayout(const AUPlatform& platform, double sampleRate, const GroupLayout& layout);

// [any thread] The order of a format that was not chosen by layout: from three channels on,
// when every channel's label is a known surround label, its channels sorted (stably) into the
// engine's order L R C LFE Ls Rs, then the direct or rear surround pair; identity otherwise.
std::vector<int> wavOrder(const AUPlatform& platform, const AUStreamFormat& format);

}  // namespace lm
