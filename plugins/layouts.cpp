/*
 * Holds the fixed table of named speaker and ambisonic layouts and looks layouts up by exact name.
 * A layout's channel count comes from its order when that is nonzero, else from its speaker list.
 */
#include "plugins/layouts.h"

namespace lm {
uint32_t GroupLayout::channelCount() const {
  // For example, order 1 gives 4 channels and order 3 gives 16, while 7.1.4 has order 0 and twelve
  // speakers, so it gives 12.
  return order != 0 ? (order + 1) * (order + 1) : static_cast<uint32_t>(speakers.size());
}

const GroupLayout* findGroupLayout(const std::string& name) {
  using namespace speaker;
  // Static, so it is built once and the pointers findGroupLayout returns stay valid; lookup is a
  // linear scan in table order.
  static const std::vector<GroupLayout> kAll = {
      {"mono", "mono", {kC}, 0},
      {"stereo", "stereo", {kL, kR}, 0},
      {"lcr", "LCR", {kL, kR, kC}, 0},
      {"quad", "Quad", {kL, kR, kLs, kRs}, 0},
      {"5.0", "5.0", {kL, kR, kC, kSl, kSr}, 0},
      {"5.1", "5.1", {kL, kR, kC, kLfe, kSl, kSr}, 0},
      {"7.0", "7.0", {kL, kR, kC, kLs, kRs, kSl, kSr}, 0},
      {"7.1", "7.1", {kL, kR, kC, kLfe, kLs, kRs, kSl, kSr}, 0},
      {"4.0.4", "4.0.4", {kL, kR, kLs, kRs, kTfl, kTfr, kTrl, kTrr}, 0},
      {"5.0.4", "5.0.4", {kL, kR, kC, kSl, kSr, kTfl, kTfr, kTrl, kTrr}, 0},
      {"5.1.4", "5.1.4", {kL, kR, kC, kLfe, kSl, kSr, kTfl, kTfr, kTrl, kTrr}, 0},
      {"7.1.4", "7.1.4", {kL, kR, kC, kLfe, kLs, kRs, kSl, kSr, kTfl, kTfr, kTrl, kTrr}, 0},
      {"foa", "first-order ambisonic", {}, 1},
      {"hoa2", "second-order ambisonic", {}, 2},
      {"hoa3", "third-order ambisonic", {}, 3},
      {"hoa4", "fourth-order ambisonic", {}, 4},
  };
  // An empty name returns null without scanning.
  if (name.empty()) return nullptr;
  for (const GroupLayout& layout : kAll) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

}  // namespace lm
