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

// Each processor class gets one of these as its create context. They live at namespace scope, so
// the pointers handed to registerClass stay valid for the module's life. The second field names
// the controller class the processor points the host to, and the last makes initialize fail.
const EffectTraits kGain{BusPolicy::any, kControllerClassId, false};
const EffectTraits kStereoOnly{BusPolicy::stereoOnly, kControllerClassId, false};
const EffectTraits kMonoToStereo{BusPolicy::monoToStereo, kControllerClassId, false};
// A null controller id means TestProcessor never calls setControllerClass for this class.
const EffectTraits kNoController{BusPolicy::any, nullptr, false};
const EffectTraits kBrokenInit{BusPolicy::any, kControllerClassId, true};
const EffectTraits kEditor{BusPolicy::any, kEditorControllerClassId, false};
const EffectTraits kResizableEditor{BusPolicy::any, kResizableEditorControllerClassId, false};
// The controller classes' contexts. createTestController reads one of these to choose whether its
// controller offers no editor, a fixed one or a resizable one.
const EditorKind kNoEditor = EditorKind::none;
const EditorKind kFixedEditor = EditorKind::fixed;
const EditorKind kResizableView = EditorKind::resizable;

// `context` reaches the create function.
void registerClass(const char* classId, const char* category, const char* name, FUnknown* (*create)(void*),
                   const void* context = nullptr) {
  // Every class shares the same flags, "Fx" subcategory, vendor and version; only id, category and
  // name differ. classUid turns the hex id into the bytes the class info holds.
  PClassInfo2 info(classUid(classId).data(), PClassInfo::kManyInstances, category,
                   name, Vst::kDistributable, "Fx", kVendor, "1.0.0", kVstVersionString);
  // The factory takes a non-const context, hence the cast; the create functions shown only read
  // through it or ignore it.
  gPluginFactory->registerClass(&info, create, const_cast<void*>(context));
}

void registerClasses() {
  const char* effect = kVstAudioEffectClass;
  registerClass(kGainClassId, effect, "LM Gain", createTestProcessor, &kGain);
  registerClass(kStereoOnlyClassId, effect, "LM Stereo Only", createTestProcessor, &kStereoOnly);
  registerClass(kMonoToStereoClassId, effect, "LM Mono To Stereo", createTestProcessor, &kMonoToStereo);
  registerClass(kNoControllerClassId, effect, "LM No Controller", createTestProcessor, &kNoController);
  registerClass(kBrokenInitClassId, effect, "LM Broken Init", createTestProcessor, &kBrokenInit);
  // No context: createSingleComponent ignores its argument.
  registerClass(kSingleComponentClassId, effect, "LM Single Component", createSingleComponent);
  registerClass(kEditorClassId, effect, "LM Editor", createTestProcessor, &kEditor);
  registerClass(kResizableEditorClassId, effect, "LM Resizable Editor", createTestProcessor, &kResizableEditor);
  // Each controller id here matches a controllerClassId in the traits above. For example, kEditor
  // points to kEditorControllerClassId, which is created with kFixedEditor.
  const char* controller = kVstComponentControllerClass;
  registerClass(kControllerClassId, controller, "LM Test Controller", createTestController, &kNoEditor);
  registerClass(kEditorControllerClassId, controller, "LM Editor Controller", createTestController, &kFixedEditor);
  registerClass(kResizableEditorControllerClassId, controller, "LM Resizable Editor Controller",
                createTestController, &kResizableView);
}

}  // namespace
}  // namespace lmtest

// The exported entry point the host looks up; the class list comes from registerClasses.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
  return lmtest::moduleFactory(lmtest::registerClasses);
}
