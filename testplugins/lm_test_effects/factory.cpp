// The module's factory: one processor implementation registered under several classes, each
// with its own traits, plus the shared controller and the single-component effect.
#include "plugin_classes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "testplugins/module_factory.h"
#include "test_effects.h"

using namespace Steinberg;

namespace lmtest {
namespace {

const EffectTraits kGain{BusPolicy::any, true, false};
const EffectTraits kStereoOnly{BusPolicy::stereoOnly, true, false};
const EffectTraits kMonoToStereo{BusPolicy::monoToStereo, true, false};
const EffectTraits kNoController{BusPolicy::any, false, false};
const EffectTraits kBrokenInit{BusPolicy::any, true, true};

void registerClass(const char* classId, const char* category, const char* name, FUnknown* (*create)(void*),
                   const EffectTraits* traits = nullptr) {
  PClassInfo2 info(classUid(classId).data(), PClassInfo::kManyInstances, category,
                   name, Vst::kDistributable, "Fx", kVendor, "1.0.0", kVstVersionString);
  gPluginFactory->registerClass(&info, create, const_cast<EffectTraits*>(traits));
}

void registerClasses() {
  const char* effect = kVstAudioEffectClass;
  registerClass(kGainClassId, effect, "LM Gain", createTestProcessor, &kGain);
  registerClass(kStereoOnlyClassId, effect, "LM Stereo Only", createTestProcessor, &kStereoOnly);
  registerClass(kMonoToStereoClassId, effect, "LM Mono To Stereo", createTestProcessor, &kMonoToStereo);
  registerClass(kNoControllerClassId, effect, "LM No Controller", createTestProcessor, &kNoController);
  registerClass(kBrokenInitClassId, effect, "LM Broken Init", createTestProcessor, &kBrokenInit);
  registerClass(kSingleComponentClassId, effect, "LM Single Component", createSingleComponent);
  registerClass(kControllerClassId, kVstComponentControllerClass, "LM Test Controller", createTestController);
}

}  // namespace
}  // namespace lmtest

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
  return lmtest::moduleFactory(lmtest::registerClasses);
}
