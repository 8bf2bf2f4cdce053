#pragma once
// What a chain key says about its chain. Keys below 0x10000 are channel chains, 0x10000 up to
// 0x1FFFF group chains, 0x20000 and above the mix range; bit 30 marks a second-stage chain
// whose base chain is key & 0xFFFFF.

#include <cstdint>

namespace lm {

inline constexpr uint32_t kSecondStageBit = 0x40000000;
inline constexpr uint32_t kGroupKeys = 0x10000;
inline constexpr uint32_t kMixKeys = 0x20000;

// The classes that compete for channels when a chain is set; second-stage chains compete
// with nobody.
enum class KeyClass { Channel, Group, Mix, SecondStage };

struct ChainKey {
  uint32_t key = 0;
  bool secondStage = false;
  uint32_t classBits = 0;
  bool isGroup = false;
  bool requestedLayoutKept = false;  // the lower group sub-range (class bits exactly 0x10000)
  KeyClass keyClass = KeyClass::Channel;

  // Channel chains, the upper group sub-range and their second-stage chains have a fixed
  // layout instead of the requested one.
  bool layoutFixed() const;
};

ChainKey classifyChainKey(uint32_t key);

// The chain a second-stage chain follows.
inline uint32_t baseChainKey(uint32_t secondStageKey) { return secondStageKey & 0xFFFFF; }

// Keys that can become mix chains.
bool isMixRangeKey(uint32_t key);

}  // namespace lm
