/*
 * Sorts a chain key into its class: bit 30 picks second-stage chains, masks keep the bits that
 * mark a class, and plain ranges tell channel, group and mix keys apart.
 */
#include "engine/chain_key.h"

namespace lm {

bool ChainKey::layoutFixed() const {
  uint32_t rangeValue = secondStage ? key & 0xE0000 : key;
  return !requestedLayoutKept && rangeValue < kMixKeys;
}

ChainKey classifyChainKey(uint32_t key) {
  ChainKey k;
  k.key = key;
  k.secondStage = (key & kSecondStageBit) != 0;
  // A second-stage key counts only bits 15 to 19; other keys count every bit but 30 and the low
  // 15.
  k.classBits = k.secondStage ? key & 0xF8000 : key & 0xBFFF8000;
  k.isGroup = k.classBits >= kGroupKeys && k.classBits < kMixKeys;
  k.requestedLayoutKept = k.classBits == kGroupKeys;
  if (k.secondStage) {
    k.keyClass = KeyClass::SecondStage;
  } else if (key < kGroupKeys) {
    k.keyClass = KeyClass::Channel;
  } else if (key < kMixKeys) {
    k.keyClass = KeyClass::Group;
  } else {
    k.keyClass = KeyClass::Mix;
  }
  return k;
}

bool isMixRangeKey(uint32_t key) { return (key & kSecondStageBit) == 0 && key >= kMixKeys; }

}  // namespace lm
