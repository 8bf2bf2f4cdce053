#pragma once
// The named speaker and ambisonic layouts a chain can give its plugins. Speaker bits carry
// the values of the VST 3 speaker constants, so the plugin formats can use them directly.

#include <cstdint>
#include <string>
#include <vector>

namespace lm {

// The speaker bits of the table.
namespace speaker {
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
}  // namespace speaker

struct GroupLayout {
  std::string name;
  std::string label;
  std::vector<uint32_t> speakers;  // one speaker bit per channel; empty for ambisonics
  uint32_t order = 0;              // ambisonic order, 0 for speaker layouts

  // (order + 1)^2 channels for ambisonics, one per speaker otherwise.
  uint32_t channelCount() const;
};

// The first known layout with exactly this name (case-sensitive), or null. The pointer stays
// valid for the life of the process.
const GroupLayout* findGroupLayout(const std::string& name);

}  // namespace lm
