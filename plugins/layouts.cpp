#include "plugins/layouts.h"

namespace lm {
namespace {

constexpr uint32_t kL = 0x1;
constexpr uint32_t kR = 0x2;
constexpr uint32_t kC = 0x4;
constexpr uint32_t kLfe = 0x8;
constexpr uint32_t kLs = 0x10;
constexpr uint32_t kRs = 0x20;
constexpr uint32_t kSl = 0x200;
constexpr uint32_t kSr = 0x400;
constexpr uint32_t kTfl = 0x1000;
constexpr uint32_t kTfr = 0x4000;
constexpr uint32_t kTrl = 0x8000;
constexpr uint32_t kTrr = 0x20000;

}  // namespace

uint32_t GroupLayout::channelCount() const {
  return order != 0 ? (order + 1) * (order + 1) : static_cast<uint32_t>(speakers.size());
}

const GroupLayout* findGroupLayout(const std::string& name) {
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
  if (name.empty()) return nullptr;
  for (const GroupLayout& layout : kAll) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

}  // namespace lm
