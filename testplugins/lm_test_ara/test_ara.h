#pragma once
// The classes of the LmTestAra module, as its factory registers them and tests name them.

namespace lmtest {

inline constexpr char kAraEffectClassId[] = "4C4D5441524145464645435400000001";
inline constexpr char kAraMainFactoryClassId[] = "4C4D54415241464143544F5259000001";
// The effect's gain on its audio source when the document names none and no archive sets one.
inline constexpr float kAraDefaultGain = 0.5f;

}  // namespace lmtest
