#pragma once
// The classes of the LmTestEffects module, as its factory registers them.

#include <string>

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/vst/utility/uid.h"

namespace lmtest {

enum class BusPolicy {
  any,           // takes whatever arrangement it is given
  stereoOnly,    // keeps stereo, pretends to accept anything else
  monoToStereo,  // mono in, stereo out, refuses anything else
};

struct EffectTraits {
  BusPolicy buses;
  const char* controllerClassId;  // null: no controller
  bool failsInitialize;
};

enum class EditorKind { none, fixed, resizable };

// A class id of test_effects.h as a UID.
inline VST3::UID classUid(const char* hex) {
  auto uid = VST3::UID::fromString(std::string(hex));
  return uid ? *uid : VST3::UID{};
}

// Create functions; the context is the class's EffectTraits (processor) or EditorKind
// (controller).
Steinberg::FUnknown* createTestProcessor(void* traits);
Steinberg::FUnknown* createTestController(void* editorKind);
Steinberg::FUnknown* createSingleComponent(void*);

}  // namespace lmtest
