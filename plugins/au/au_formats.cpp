/*
 * Builds the stream formats offered to an Audio Unit's bus, each with the order that maps the
 * engine's WAV-order channels onto the format's channels. A speaker layout is turned into
 * CoreAudio labels; a named layout offers its own tag, its channels matched by label through the
 * platform's tag lookup, and then a format described by those labels. A bare channel count offers
 * the common tags of that width and then discrete order. wavOrder goes the other way: it sorts the
 * channels of an already accepted format into the engine's surround order.
 */
#include "plugins/au/au_formats.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>

namespace lm {
namespace {

// kAudioChannelLayoutTag_* (the low 16 bits of a tag are its channel count).
constexpr uint32_t kTagMpeg30A = 0x710003;
constexpr uint32_t kTagQuadraphonic = 0x6C0004;
constexpr uint32_t kTagMpeg50A = 0x750005;
constexpr uint32_t kTagMpeg50B = 0x760005;
constexpr uint32_t kTagMpeg51A = 0x790006;
constexpr uint32_t kTagAudioUnit60 = 0x8B0006;
constexpr uint32_t kTagAudioUnit70 = 0x8C0007;
constexpr uint32_t kTagMpeg71C = 0x800008;
constexpr uint32_t kTagOctagonal = 0x6F0008;
constexpr uint32_t kTagAtmos514 = 0xC3000A;
constexpr uint32_t kTagAtmos714 = 0xC0000C;
constexpr uint32_t kTagDiscreteInOrder = 0x930000;
constexpr uint32_t kTagHoaAcnSn3d = 0xBE0000;

// kAudioChannelLabel_*
constexpr uint32_t kLabelLeft = 1;
constexpr uint32_t kLabelRight = 2;
constexpr uint32_t kLabelCenter = 3;
constexpr uint32_t kLabelLfe = 4;
constexpr uint32_t kLabelLeftSurround = 5;
constexpr uint32_t kLabelRightSurround = 6;
constexpr uint32_t kLabelLeftSurroundDirect = 10;
constexpr uint32_t kLabelRightSurroundDirect = 11;
constexpr uint32_t kLabelVerticalHeightLeft = 13;
constexpr uint32_t kLabelVerticalHeightRight = 15;
constexpr uint32_t kLabelTopBackLeft = 16;
constexpr uint32_t kLabelTopBackRight = 18;
constexpr uint32_t kLabelRearSurroundLeft = 33;
constexpr uint32_t kLabelRearSurroundRight = 34;
constexpr uint32_t kLabelLeftTopRear = 52;
constexpr uint32_t kLabelRightTopRear = 54;
constexpr uint32_t kLabelLeftSideSurround = 55;
constexpr uint32_t kLabelRightSideSurround = 56;
constexpr uint32_t kLabelLeftBackSurround = 63;
constexpr uint32_t kLabelRightBackSurround = 64;
constexpr uint32_t kLabelHoaAcn0 = 0x20000;
constexpr uint32_t kLabelUnknown = 0xFFFFFFFF;

// Any other speaker bit gets the unknown label, which surroundRank also rejects.
uint32_t speakerLabel(uint32_t bit, bool hasSideLeft) {
  switch (bit) {
    case speaker::kL: return kLabelLeft;
    case speaker::kR: return kLabelRight;
    case speaker::kC: return kLabelCenter;
    case speaker::kLfe: return kLabelLfe;
    case speaker::kSl: return kLabelLeftSurround;
    case speaker::kSr: return kLabelRightSurround;
    // The back pair is the surround pair unless the side pair already is.
    case speaker::kLs: return hasSideLeft ? kLabelRearSurroundLeft : kLabelLeftSurround;
    case speaker::kRs: return hasSideLeft ? kLabelRearSurroundRight : kLabelRightSurround;
    case speaker::kTfl: return kLabelVerticalHeightLeft;
    case speaker::kTfr: return kLabelVerticalHeightRight;
    case speaker::kTrl: return kLabelLeftTopRear;
    case speaker::kTrr: return kLabelRightTopRear;
    default: return kLabelUnknown;
  }
}

// Systems name some speakers of a tag by newer labels; these are the older ones the WAV
// labels use.
uint32_t normalisedLabel(uint32_t label) {
  // The tag's labels pass through this before comparison. For example, a tag that reports left
  // side surround (55) is compared as left surround (5), the label a WAV side-left speaker gets.
  switch (label) {
    case kLabelTopBackLeft: return kLabelLeftTopRear;
    case kLabelTopBackRight: return kLabelRightTopRear;
    case kLabelLeftSideSurround: return kLabelLeftSurround;
    case kLabelRightSideSurround: return kLabelRightSurround;
    case kLabelLeftBackSurround: return kLabelRearSurroundLeft;
    case kLabelRightBackSurround: return kLabelRearSurroundRight;
    default: return label;
  }
}

// The position of a label in the engine's order without a named layout; none for others.
std::optional<int> surroundRank(uint32_t label) {
  // Direct and rear surround share ranks 6 and 7, so wavOrder's stable sort keeps such a pair in
  // the format's own order.
  switch (label) {
    case kLabelLeft: return 0;
    case kLabelRight: return 1;
    case kLabelCenter: return 2;
    case kLabelLfe: return 3;
    case kLabelLeftSurround: return 4;
    case kLabelRightSurround: return 5;
    case kLabelLeftSurroundDirect:
    case kLabelRearSurroundLeft: return 6;
    case kLabelRightSurroundDirect:
    case kLabelRearSurroundRight: return 7;
    default: return std::nullopt;
  }
}

// A name not in the table gives none, so formatsForLayout offers only the label-described format
// for that layout.
std::optional<uint32_t> speakerLayoutTag(std::string_view name) {
  static constexpr std::pair<std::string_view, uint32_t> kTags[] = {
      {"lcr", kTagMpeg30A}, {"quad", kTagQuadraphonic}, {"5.0", kTagMpeg50A},   {"5.1", kTagMpeg51A},
      {"7.0", kTagAudioUnit70}, {"7.1", kTagMpeg71C},  {"5.1.4", kTagAtmos514}, {"7.1.4", kTagAtmos714},
  };
  for (const auto& [layoutName, tag] : kTags)
    if (layoutName == name) return tag;
  return std::nullopt;
}

// The order that takes each WAV channel to the first of the tag's channels with its label;
// none when the system does not know the tag or a WAV channel has no match.
std::optional<std::vector<int>> orderByLabel(const AUPlatform& platform, uint32_t tag,
                                             const std::vector<uint32_t>& wavLabels) {
  // The counts must agree; a tag the platform knows but with a different width gives none.
  std::vector<uint32_t> tagLabels;
  if (!platform.channelLabelsForTag(tag, tagLabels) || tagLabels.size() != wavLabels.size()) return std::nullopt;
  for (uint32_t& label : tagLabels) label = normalisedLabel(label);
  std::vector<int> order;
  for (uint32_t label : wavLabels) {
    // The first tag channel with the label is taken, so two WAV channels with the same label both
    // map to that one channel. For example, if the platform listed the tag as C L R and the WAV
    // labels are L R C, the order is [1, 2, 0].
    auto match = std::find(tagLabels.begin(), tagLabels.end(), label);
    if (match == tagLabels.end()) return std::nullopt;
    order.push_back(int(match - tagLabels.begin()));
  }
  return order;
}

}  // namespace

// Zero channels give an empty order.
std::vector<int> identityOrder(uint32_t channels) {
  std::vector<int> order(channels);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

std::vector<uint32_t> channelLabels(const GroupLayout& layout) {
  std::vector<uint32_t> labels;
  // A nonzero order marks ambisonics: channel k gets the ACN label k above kLabelHoaAcn0, so the
  // labels run consecutively.
  if (layout.order != 0) {
    for (uint32_t k = 0; k < layout.channelCount(); ++k) labels.push_back(kLabelHoaAcn0 + k);
    return labels;
  }
  // With a side-left speaker present, the back pair takes the rear labels, so the two pairs never
  // share the surround labels.
  bool hasSideLeft = std::find(layout.speakers.begin(), layout.speakers.end(), speaker::kSl) != layout.speakers.end();
  for (uint32_t bit : layout.speakers) labels.push_back(speakerLabel(bit, hasSideLeft));
  return labels;
}

std::vector<AUStreamFormat> formatsFor(double sampleRate, uint32_t channels) {
  // Mono and stereo carry no layout tag at all.
  if (channels <= 2) return {AUStreamFormat{sampleRate, channels, std::nullopt, {}}};
  std::vector<uint32_t> tags;
  switch (channels) {
    case 3: tags = {kTagMpeg30A}; break;
    case 4: tags = {kTagQuadraphonic}; break;
    // Some widths have two usual tags; both are offered, in this order, before discrete.
    case 5: tags = {kTagMpeg50A, kTagMpeg50B}; break;
    case 6: tags = {kTagMpeg51A, kTagAudioUnit60}; break;
    case 7: tags = {kTagAudioUnit70}; break;
    case 8: tags = {kTagMpeg71C, kTagOctagonal}; break;
    default: break;
  }
  // Discrete order is offered for every width from three on, and it is the only tag offered from
  // nine channels. For example, 6 channels give MPEG 5.1 A, then AudioUnit 6.0, then discrete | 6.
  tags.push_back(kTagDiscreteInOrder | channels);
  std::vector<AUStreamFormat> formats;
  for (uint32_t tag : tags) formats.push_back(AUStreamFormat{sampleRate, channels, tag, {}});
  return formats;
}

std::vector<GroupFormat> formatsForLayout(const AUPlatform& platform, double sampleRate, const GroupLayout& layout) {
  const uint32_t channels = layout.channelCount();
  // As in formatsFor, up to two channels there is one plain format, and its order is identity.
  if (channels <= 2) return {GroupFormat{AUStreamFormat{sampleRate, channels, std::nullopt, {}}, identityOrder(channels)}};

  const std::vector<uint32_t> labels = channelLabels(layout);
  std::vector<GroupFormat> formats;
  if (layout.order != 0) {
    // The ACN labels already follow the WAV order, so the ambisonic format keeps identity.
    formats.push_back({AUStreamFormat{sampleRate, channels, kTagHoaAcnSn3d | channels, {}}, identityOrder(channels)});
  } else if (std::optional<uint32_t> tag = speakerLayoutTag(layout.name)) {
    // The layout's own tag is offered only when the platform knows it and every WAV channel found
    // its label there.
    if (std::optional<std::vector<int>> order = orderByLabel(platform, *tag, labels))
      formats.push_back({AUStreamFormat{sampleRate, channels, *tag, {}}, std::move(*order)});
  }
  // This fallback lists the labels in WAV order, so it needs no reordering. It is offered for
  // every layout of three or more channels.
  formats.push_back({AUStreamFormat{sampleRate, channels, kLayoutTagUseChannelDescriptions, labels}, identityOrder(channels)});
  return formats;
}

std::vector<int> wavOrder(const AUPlatform& platform, const AUStreamFormat& format) {
  std::vector<int> order = identityOrder(format.channels);
  // Plain formats and formats without a tag stay in identity order.
  if (format.channels <= 2 || !format.layoutTag) return order;
  std::vector<uint32_t> labels;
  // A label-described format carries its own labels; a tag is asked of the platform, and a tag it
  // does not know keeps identity.
  if (*format.layoutTag == kLayoutTagUseChannelDescriptions)
    labels = format.labels;
  else if (!platform.channelLabelsForTag(*format.layoutTag, labels))
    return order;
  // A label list whose length differs from the channel count keeps identity.
  if (labels.size() != format.channels) return order;
  std::vector<int> ranks;
  for (uint32_t label : labels) {
    std::optional<int> rank = surroundRank(label);
    // A single label outside the ranked set, such as a height speaker, leaves the whole format in
    // identity order.
    if (!rank) return order;
    ranks.push_back(*rank);
  }
  // For example, labels L R Ls Rs C LFE have ranks 0 1 4 5 2 3. Sorting the indices by rank gives
  // [0, 1, 4, 5, 2, 3], so the engine's channel 2 (C) is carried by the format's channel 4.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
  return order;
}

}  // namespace lm
