#pragma once
// The named speaker and ambisonic layouts a chain can give its plugins. Speaker bits carry
// the values of the VST 3 speaker constants, so the plugin formats can use them directly.

#include <cstdint>
#include <string>
#include <vector>

namespace lm {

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
