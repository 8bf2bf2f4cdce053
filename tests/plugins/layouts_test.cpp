/*
 * These tests check the group layout table against the VST3 speaker constants. Each named layout
 * must be found by its exact name, list its speakers in the expected order, and give the expected
 * channel count. Ambisonic rows list no speakers and carry an order instead; their counts are
 * (order + 1) squared, so order 1 gives 4 and order 4 gives 25. Lookup rejects case variants,
 * padded names and labels, and it returns the same table entry every time.
 */
#include <gtest/gtest.h>

#include "plugins/layouts.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace lm {
namespace {

namespace sp = Steinberg::Vst;

// Order is 0 for speaker layouts and at least 1 for ambisonic ones, which leave speakers empty.
struct LayoutRow {
  const char* name;
  std::vector<uint64_t> speakers;
  uint32_t order;
  uint32_t channels;
};

TEST(Layouts, TableMatchesTheVst3SpeakerConstantsAndChannelCounts) {
  const std::vector<LayoutRow> rows = {
      {"mono", {sp::kSpeakerC}, 0, 1},
      {"stereo", {sp::kSpeakerL, sp::kSpeakerR}, 0, 2},
      {"lcr", {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC}, 0, 3},
      {"quad", {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerLs, sp::kSpeakerRs}, 0, 4},
      {"5.0", {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerSl, sp::kSpeakerSr}, 0, 5},
      {"5.1",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerLfe, sp::kSpeakerSl, sp::kSpeakerSr},
       0, 6},
      {"7.0",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerLs, sp::kSpeakerRs, sp::kSpeakerSl,
        sp::kSpeakerSr},
       0, 7},
      {"7.1",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerLfe, sp::kSpeakerLs, sp::kSpeakerRs,
        sp::kSpeakerSl, sp::kSpeakerSr},
       0, 8},
      {"4.0.4",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerLs, sp::kSpeakerRs, sp::kSpeakerTfl, sp::kSpeakerTfr,
        sp::kSpeakerTrl, sp::kSpeakerTrr},
       0, 8},
      {"5.0.4",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerSl, sp::kSpeakerSr, sp::kSpeakerTfl,
        sp::kSpeakerTfr, sp::kSpeakerTrl, sp::kSpeakerTrr},
       0, 9},
      {"5.1.4",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerLfe, sp::kSpeakerSl, sp::kSpeakerSr,
        sp::kSpeakerTfl, sp::kSpeakerTfr, sp::kSpeakerTrl, sp::kSpeakerTrr},
       0, 10},
      {"7.1.4",
       {sp::kSpeakerL, sp::kSpeakerR, sp::kSpeakerC, sp::kSpeakerLfe, sp::kSpeakerLs, sp::kSpeakerRs,
        sp::kSpeakerSl, sp::kSpeakerSr, sp::kSpeakerTfl, sp::kSpeakerTfr, sp::kSpeakerTrl,
        sp::kSpeakerTrr},
       0, 12},
      {"foa", {}, 1, 4},
      {"hoa2", {}, 2, 9},
      {"hoa3", {}, 3, 16},
      {"hoa4", {}, 4, 25},
  };
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.name);
    const GroupLayout* layout = findGroupLayout(row.name);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->name, row.name);
    // Copying the speakers into a vector compares them element by element, so their order counts
    // as well.
    EXPECT_EQ(std::vector<uint64_t>(layout->speakers.begin(), layout->speakers.end()), row.speakers);
    EXPECT_EQ(layout->order, row.order);
    // For a speaker layout this is the number of speakers, for example 6 for "5.1". For "hoa3" it
    // is (3 + 1) squared, which is 16.
    EXPECT_EQ(layout->channelCount(), row.channels);
  }
}

TEST(Layouts, LookupIsExactAndNeverMatchesTheLabel) {
  // "Quad" is the label of "quad", and "5.1 " has a trailing space; neither may match.
  for (const char* name : {"Quad", "", "5.1 ", "STEREO", "first-order ambisonic"}) {
    EXPECT_EQ(findGroupLayout(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(findGroupLayout("quad")->label, "Quad");
  // Both lookups return the same pointer, so the result points into the table rather than to a
  // copy.
  EXPECT_EQ(findGroupLayout("hoa2"), findGroupLayout("hoa2"));
}

}  // namespace
}  // namespace lm
