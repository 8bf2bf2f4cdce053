// Candidate formats and channel orders for every layout the engine knows, and for plain
// channel counts.
#include <gtest/gtest.h>

#include <cstdio>

#include "plugins/au/au_formats.h"
#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// For each count from 1 to 32, formatsFor must yield exactly these candidates in this order. One
// and two channels get a single plain count. From three channels up, named layout tags come first
// and the discrete tag comes last.
TEST(AUFormats, PlainChannelCountsTryTheUsualLayoutsThenDiscreteOrder) {
  // describe prints a plain count as "1ch" or "2ch" and a tagged format as its tag in upper-case
  // hex. The tag's low 16 bits are its channel count: 0x750005 is five channels.
  auto expectedFor = [](uint32_t n) -> std::vector<std::string> {
    switch (n) {
      case 1: return {"1ch"};
      case 2: return {"2ch"};
      case 3: return {"0x710003", "0x930003"};
      case 4: return {"0x6C0004", "0x930004"};
      case 5: return {"0x750005", "0x760005", "0x930005"};
      case 6: return {"0x790006", "0x8B0006", "0x930006"};
      case 7: return {"0x8C0007", "0x930007"};
      case 8: return {"0x800008", "0x6F0008", "0x930008"};
      // Past eight channels only the discrete tag is tried, built as 0x930000 plus the count.
      // Twelve channels give 0x93000C, printed with %X so the case matches describe.
      default: {
        char discrete[16];
        std::snprintf(discrete, sizeof discrete, "0x%X", 0x930000 + n);
        return {discrete};
      }
    }
  };
  for (uint32_t n = 1; n <= 32; ++n) {
    std::vector<std::string> tried;
    for (const AUStreamFormat& format : formatsFor(44100, n)) {
      EXPECT_EQ(format.channels, n);
      EXPECT_EQ(format.sampleRate, 44100);
      // These candidates name no channels, so they carry no label list. Labels appear only on
      // kLayoutTagUseChannelDescriptions candidates, checked at the end of the next test.
      EXPECT_TRUE(format.labels.empty());
      tried.push_back(describe(format));
    }
    EXPECT_EQ(tried, expectedFor(n)) << n << " channels";
  }
}

// Labels: L 1, R 2, C 3, LFE 4, Ls 5, Rs 6, Vhl 13, Vhr 15, Rls 33, Rrs 34, Ltr 52, Rtr 54.
TEST(AUFormats, EveryEngineLayoutHasItsTagMatchedByLabelThenItsLabelList) {
  // order[i] is the place of the engine's channel i in the candidate format. For 7.0 the engine
  // has L R C Rls Rrs Ls Rs and AudioUnit 7.0 has L R Ls Rs C Rls Rrs. Engine C (2) therefore sits
  // at 4 and engine Ls (5) at 2, which gives {0,1,4,5,6,2,3}.
  struct Candidate {
    std::string format;
    std::vector<int> order;
  };
  struct Case {
    std::string layout;
    std::vector<uint32_t> labels;
    std::vector<Candidate> candidates;
  };
  const std::vector<uint32_t> foa = {0x20000, 0x20001, 0x20002, 0x20003};
  // acn(n) gives n consecutive labels from the same base as foa, so acn(4) equals foa. hoa2, hoa3
  // and hoa4 take 9, 16 and 25 of them, matching the tags' low bytes 0x09, 0x10 and 0x19.
  auto acn = [](uint32_t n) {
    std::vector<uint32_t> labels;
    for (uint32_t k = 0; k < n; ++k) labels.push_back(0x20000 + k);
    return labels;
  };
  auto identity = [](int n) {
    std::vector<int> order;
    for (int i = 0; i < n; ++i) order.push_back(i);
    return order;
  };
  // Some layouts (4.0.4 and 5.0.4) have no tag here, so their only candidate is the label list.
  // The tags of mono and stereo are never tried; plain counts stand in for them.
  const std::vector<Case> cases = {
      {"mono", {3}, {{"1ch", {0}}}},
      {"stereo", {1, 2}, {{"2ch", {0, 1}}}},
      {"lcr", {1, 2, 3}, {{"0x710003", {0, 1, 2}}, {"labels", {0, 1, 2}}}},
      {"quad", {1, 2, 5, 6}, {{"0x6C0004", {0, 1, 2, 3}}, {"labels", {0, 1, 2, 3}}}},
      {"5.0", {1, 2, 3, 5, 6}, {{"0x750005", identity(5)}, {"labels", identity(5)}}},
      {"5.1", {1, 2, 3, 4, 5, 6}, {{"0x790006", identity(6)}, {"labels", identity(6)}}},
      // AudioUnit 7.0 is L R Ls Rs C Rls Rrs.
      {"7.0", {1, 2, 3, 33, 34, 5, 6}, {{"0x8C0007", {0, 1, 4, 5, 6, 2, 3}}, {"labels", identity(7)}}},
      // MPEG 7.1 C is L R C LFE Ls Rs Rls Rrs.
      {"7.1", {1, 2, 3, 4, 33, 34, 5, 6}, {{"0x800008", {0, 1, 2, 3, 6, 7, 4, 5}}, {"labels", identity(8)}}},
      {"4.0.4", {1, 2, 5, 6, 13, 15, 52, 54}, {{"labels", identity(8)}}},
      {"5.0.4", {1, 2, 3, 5, 6, 13, 15, 52, 54}, {{"labels", identity(9)}}},
      {"5.1.4", {1, 2, 3, 4, 5, 6, 13, 15, 52, 54}, {{"0xC3000A", identity(10)}, {"labels", identity(10)}}},
      // Atmos 7.1.4 comes with the newer labels (side and back surround, top back), which
      // match the WAV labels once normalised.
      {"7.1.4",
       {1, 2, 3, 4, 33, 34, 5, 6, 13, 15, 52, 54},
       {{"0xC0000C", {0, 1, 2, 3, 6, 7, 4, 5, 8, 9, 10, 11}}, {"labels", identity(12)}}},
      {"foa", foa, {{"0xBE0004", identity(4)}, {"labels", identity(4)}}},
      {"hoa2", acn(9), {{"0xBE0009", identity(9)}, {"labels", identity(9)}}},
      {"hoa3", acn(16), {{"0xBE0010", identity(16)}, {"labels", identity(16)}}},
      {"hoa4", acn(25), {{"0xBE0019", identity(25)}, {"labels", identity(25)}}},
  };
  // The default fake platform knows every tag used above. The next test shows that changing its
  // answer for a tag drops that candidate.
  FakeAUPlatform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const GroupLayout& layout = *findGroupLayout(c.layout);
    EXPECT_EQ(channelLabels(layout), c.labels);
    std::vector<GroupFormat> formats = formatsForLayout(platform, 48000, layout);
    // Asserting the count first ends the test before the index loop could read past c.candidates.
    ASSERT_EQ(formats.size(), c.candidates.size());
    for (size_t i = 0; i < formats.size(); ++i) {
      EXPECT_EQ(describe(formats[i].format), c.candidates[i].format);
      EXPECT_EQ(formats[i].order, c.candidates[i].order) << c.candidates[i].format;
      EXPECT_EQ(formats[i].format.channels, layout.channelCount());
      EXPECT_EQ(formats[i].format.sampleRate, 48000);
    }
    // A trailing label-list candidate must list the engine layout's own labels in engine order,
    // which is why its order is always the identity.
    if (formats.back().format.layoutTag == kLayoutTagUseChannelDescriptions) {
      EXPECT_EQ(formats.back().format.labels, c.labels);
    }
  }
}

// Each case changes only what the platform says Atmos 7.1.4 (0xC0000C) holds. The platform may
// know no labels for it, use label 53 where the layout has 52 and 54, or list 11 labels for 12
// channels. Each time the tag is dropped and only the label list is left.
TEST(AUFormats, ALayoutTagIsLeftOutWhenItsChannelsCannotAllBeMatched) {
  struct Case {
    const char* why;
    std::vector<uint32_t> atmos714Labels;
  };
  const std::vector<Case> cases = {
      {"the system does not know the tag", {}},
      {"a top rear speaker has no label the layout uses", {1, 2, 3, 4, 5, 6, 33, 34, 13, 15, 52, 53}},
      {"the tag describes fewer channels", {1, 2, 3, 4, 5, 6, 33, 34, 13, 15, 52}},
  };
  for (const Case& c : cases) {
    FakeAUPlatform platform;
    // A new platform per case keeps one case's tag answer out of the others.
    platform.tagLabelAnswers[0xC0000C] = c.atmos714Labels;
    std::vector<GroupFormat> formats = formatsForLayout(platform, 48000, *findGroupLayout("7.1.4"));
    ASSERT_EQ(formats.size(), 1u) << c.why;
    EXPECT_EQ(describe(formats[0].format), "labels") << c.why;
  }
}

// wavOrder lists the format's channel indices in WAV order, as a stable sort by rank. For labels C
// L R (3,1,2), L is at 1, R at 2 and C at 0, giving {1,2,0}. Layouts with a centre surround or
// wide speakers, unknown tags, formats with no layout, and label lists shorter than the channel
// count all keep the identity.
TEST(AUFormats, WavOrderSortsKnownSurroundLabelsAndLeavesTheRest) {
  struct Case {
    const char* what;
    AUStreamFormat format;
    std::vector<int> order;
  };
  // tagged takes the channel count from the tag's low 16 bits and gives no labels, so wavOrder has
  // to ask the platform what the tag holds.
  auto tagged = [](uint32_t tag) { return AUStreamFormat{48000, tag & 0xFFFF, tag, {}}; };
  auto listed = [](std::vector<uint32_t> labels) {
    return AUStreamFormat{48000, uint32_t(labels.size()), kLayoutTagUseChannelDescriptions, labels};
  };
  const std::vector<Case> cases = {
      {"stereo", AUStreamFormat{48000, 2, std::nullopt, {}}, {0, 1}},
      {"three channels without a layout", AUStreamFormat{48000, 3, std::nullopt, {}}, {0, 1, 2}},
      {"MPEG 5.0 B (L R Ls Rs C)", tagged(0x760005), {0, 1, 4, 2, 3}},
      {"AudioUnit 7.0 (L R Ls Rs C Rls Rrs)", tagged(0x8C0007), {0, 1, 4, 2, 3, 5, 6}},
      {"MPEG 7.1 C, already in order", tagged(0x800008), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"AudioUnit 6.0 has a centre surround", tagged(0x8B0006), {0, 1, 2, 3, 4, 5}},
      {"octagonal has wide speakers", tagged(0x6F0008), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"discrete channels", tagged(0x930006), {0, 1, 2, 3, 4, 5}},
      {"a tag the system does not know", tagged(0x990003), {0, 1, 2}},
      {"listed C L R", listed({3, 1, 2}), {1, 2, 0}},
      {"listed direct surrounds", listed({1, 2, 10, 11, 5, 6}), {0, 1, 4, 5, 2, 3}},
      {"equal labels keep their order", listed({5, 5, 1}), {2, 0, 1}},
      {"fewer labels than channels", AUStreamFormat{48000, 3, kLayoutTagUseChannelDescriptions, {3, 1}}, {0, 1, 2}},
  };
  FakeAUPlatform platform;
  for (const Case& c : cases) EXPECT_EQ(wavOrder(platform, c.format), c.order) << c.what;
}

}  // namespace
}  // namespace lm::test
