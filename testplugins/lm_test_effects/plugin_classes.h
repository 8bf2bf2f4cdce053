#pragma once
// The classes of the LmTestEffects module, as its factory registers them.

#include "pluginterfaces/base/funknown.h"

namespace lmtest {

enum class BusPolicy {
  any,           // takes whatever arrangement it is given
  stereoOnly,    // keeps stereo, pretends to accept anything else
  monoToStereo,  // mono in, stereo out, refuses anything else
};

struct EffectTraits {
  BusPolicy buses;
  bool hasController;
  bool failsInitialize;
};

// Create functions; the context is the class's EffectTraits (processor only).
Steinberg::FUnknown* createTestProcessor(void* traits);
Steinberg::FUnknown* createTestController(void*);
Steinberg::FUnknown* createSingleComponent(void*);

}  // namespace lmtest
