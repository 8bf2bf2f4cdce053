// The negotiation's offer list and messages, without a plugin.
#include <gtest/gtest.h>

#include "plugins/vst3/vst3_arrangements.h"

namespace lm {
namespace {

using Arrangements = std::vector<SpeakerArrangement>;

// Indexed by channel count, from 0 to 9. Each entry lists the forms in the order they are offered,
// so for two entries the first is preferred. Zero and nine channels have no bare form, so their
// lists are empty.
TEST(Vst3Arrangements, BareCountsMapToTheSpeakerMasks) {
  const std::vector<Arrangements> expected = {
      {},
      {0x80000},
      {0x3},
      {0x7, 0x103},
      {0x33, 0x107},
      {0x37},
      {0x3F, 0x137},
      {0x637, 0xF7},
      {0x63F, 0xC00003F},
      {},
  };
  // The loop bound comes from expected.size(), so adding an entry also extends the range of counts
  // tested.
  for (uint32_t channels = 0; channels < expected.size(); ++channels)
    EXPECT_EQ(arrangementsFor(channels), expected[channels]) << channels << " channels";
}

// Every named layout must be found by findGroupLayout; an unknown name would stop that case
// through ASSERT_TRUE before it is dereferenced.
TEST(Vst3Arrangements, NamedLayoutsMapToTheSpeakerMasks) {
  const std::pair<const char*, SpeakerArrangement> expected[] = {
      {"mono", 0x80000},    {"stereo", 0x3},      {"lcr", 0x103},        {"quad", 0x33},
      {"5.0", 0x37},        {"5.1", 0x3F},        {"7.0", 0x637},        {"7.1", 0x63F},
      {"4.0.4", 0x2D033},   {"5.0.4", 0x2D037},   {"5.1.4", 0x2D03F},    {"7.1.4", 0x2D63F},
      {"foa", 0xF00000},    {"hoa2", 0x7C000F00000}, {"hoa3", 0x3FFC000F00000}, {"hoa4", 0x7FFFFC000F00000},
  };
  for (const auto& [name, arrangement] : expected) {
    const GroupLayout* layout = findGroupLayout(name);
    ASSERT_TRUE(layout) << name;
    EXPECT_EQ(arrangementForLayout(*layout), arrangement) << name;
  }
}

// With one channel in and out, mono to mono is offered first, then mono in with stereo out, and
// stereo on both sides last.
TEST(Vst3Arrangements, MonoTriesMonoThenMonoToStereoThenStereo) {
  auto candidates = candidateArrangements(resolveChannelRequest(1, 1, "", ""));
  std::vector<ArrangementPair> expected = {{0x80000, 0x80000}, {0x80000, 0x3}, {0x3, 0x3}};
  EXPECT_EQ(candidates, expected);
}

// Four channels in and two out make a conversion. Each output width is offered once, with the
// requested width first, and each width's forms follow in their preferred order.
TEST(Vst3Arrangements, ConversionTriesTheRequestedWidthFirstAndEachWidthOnce) {
  auto candidates = candidateArrangements(resolveChannelRequest(4, 2, "", ""));
  std::vector<SpeakerArrangement> outputs;
  for (const auto& [in, out] : candidates) {
    if (in == 0x33) outputs.push_back(out);  // the outputs paired with the first input form
  }
  // Widths 2, 5, 4, 6 with their forms in order.
  EXPECT_EQ(outputs, (Arrangements{0x3, 0x37, 0x33, 0x107, 0x3F, 0x137}));
  // Every output is paired with both four-channel input forms, so the full list is exactly twice
  // the outputs seen with the first input form.
  EXPECT_EQ(candidates.size(), 2 * outputs.size());
}

TEST(Vst3Arrangements, LayoutsCountOnlyWhenTheyFit) {
  // An input layout of another width is ignored: 5.1 on four channels offers the 4-channel forms.
  auto request = resolveChannelRequest(4, 4, "5.1", "");
  // 5.1 needs six channels, so on four it is dropped and the request behaves as if no layout were
  // named.
  EXPECT_EQ(request.inLayout, nullptr);
  EXPECT_EQ(candidateArrangements(request), (std::vector<ArrangementPair>{{0x33, 0x33}, {0x107, 0x107}}));

  // hoa2 fits nine channels and gives the only candidate; without it, nine channels have none at
  // all (see NineChannelsWithoutLayoutHaveNoCandidate).
  request = resolveChannelRequest(9, 9, "hoa2", "");
  EXPECT_EQ(candidateArrangements(request), (std::vector<ArrangementPair>{{0x7C000F00000, 0x7C000F00000}}));

  // An output layout sets the width and pairs with every input form.
  request = resolveChannelRequest(3, 3, "", "5.1");
  // The output layout alone makes the request a conversion and raises the output width from 3 to
  // the layout's 6 channels.
  EXPECT_TRUE(request.convert);
  EXPECT_EQ(request.outChannels, 6u);
  // Each of the two three-channel input forms is paired with the single 5.1 output mask.
  EXPECT_EQ(candidateArrangements(request), (std::vector<ArrangementPair>{{0x7, 0x3F}, {0x103, 0x3F}}));

  // Unknown names count for nothing; counts are clamped to 1..32.
  request = resolveChannelRequest(0, 40, "surround", "nonsense");
  // An input count of 0 is raised to 1 and 40 is lowered to 32. The unknown output name leaves
  // outLayout null.
  EXPECT_EQ(request.inChannels, 1u);
  EXPECT_EQ(request.outChannels, 32u);
  EXPECT_EQ(request.outLayout, nullptr);
}

TEST(Vst3Arrangements, NineChannelsWithoutLayoutHaveNoCandidate) {
  auto request = resolveChannelRequest(9, 9, "", "");
  EXPECT_TRUE(candidateArrangements(request).empty());
  EXPECT_EQ(noArrangementMessage(request), "This plugin cannot run on 9 channels");
}

// Each message names what was asked for: a named layout when one was given and it fits, otherwise
// the channel count. The 3-to-2 case names microphone inputs, and the one-channel and two-channel
// requests get messages of their own.
TEST(Vst3Arrangements, RefusalMessagesNameWhatWasAsked) {
  struct Case {
    uint32_t in, out;
    const char* inLayout;
    const char* outLayout;
    const char* message;
  };
  const Case cases[] = {
      {6, 6, "5.1", "stereo", "This plugin cannot turn 5.1 into stereo"},
      {4, 4, "", "lcr", "This plugin cannot turn 4 channels into LCR"},
      {3, 2, "", "", "This plugin does not take 3 microphone inputs"},
      {4, 4, "quad", "", "This plugin has no Quad version"},
      {16, 16, "hoa3", "", "This plugin has no third-order ambisonic version"},
      {2, 2, "", "", "This plugin has no stereo version, so it cannot run on a linked pair"},
      {1, 1, "", "", "Plugin accepts neither mono nor stereo"},
      {6, 6, "", "", "This plugin cannot run on 6 channels"},
  };
  // The message is derived from the resolved request alone, with no plugin loaded.
  for (const Case& c : cases)
    EXPECT_EQ(noArrangementMessage(resolveChannelRequest(c.in, c.out, c.inLayout, c.outLayout)), c.message);
}

}  // namespace
}  // namespace lm
