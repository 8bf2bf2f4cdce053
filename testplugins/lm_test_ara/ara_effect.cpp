// The test plug-in's VST 3 module: a mono effect, its own controller, that once bound to an ARA
// document plays its playback renderer's regions instead of its input and shows its editor
// view's selection in its editor; and the module's ARA main factory.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ara_document.h"
#include "ara_editor.h"
#include "test_ara.h"
#include "ARA_API/ARAVST3.h"
#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "testplugins/module_factory.h"
#include "public.sdk/source/vst/vstsinglecomponenteffect.h"
#include "public.sdk/source/vst/utility/uid.h"

// Defines the IDs of the ARA interfaces this module implements.
DEF_CLASS_IID(ARA::IMainFactory)
DEF_CLASS_IID(ARA::IPlugInEntryPoint)
DEF_CLASS_IID(ARA::IPlugInEntryPoint2)

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace lmtest {
namespace {

// A mono effect that also serves as the ARA entry point for its own binding.
class AraEffect : public SingleComponentEffect, public ARA::IPlugInEntryPoint, public ARA::IPlugInEntryPoint2 {
 public:
  tresult PLUGIN_API initialize(FUnknown* context) override {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    addAudioInput(STR16("In"), SpeakerArr::kMono);
    addAudioOutput(STR16("Out"), SpeakerArr::kMono);
    return kResultOk;
  }

  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override {
    // Only exactly one mono input and one mono output bus are accepted.
    const bool mono = numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kMono && outputs[0] == SpeakerArr::kMono;
    return mono ? kResultTrue : kResultFalse;
  }

  // Nothing to start or stop, so this always succeeds.
  tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }

  IPlugView* PLUGIN_API createView(FIDString name) override {
    if (!name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    // The editor gets the editor view bound to this instance, null when that role was not
    // assigned.
    return createSelectionEditor(extension_.getEditorView<SelectionEditorView>());
  }

  // The document controller's latency, 0 while unbound.
  uint32 PLUGIN_API getLatencySamples() override { return uint32(testAraLatency(extension_.getDocumentController())); }

  tresult PLUGIN_API process(ProcessData& data) override {
    // Empty blocks, or blocks without outputs, are left alone.
    if (data.numSamples <= 0 || data.numOutputs == 0) return kResultOk;
    // Each switch between realtime and offline processing goes to standard error, for the
    // tests to follow (a test plug-in may print on its audio thread).
    if (data.processMode != processMode_) {
      processMode_ = data.processMode;
      std::fprintf(stderr, "[test ara] processing %s\n", processMode_ == kOffline ? "offline" : "realtime");
    }
    // Only channel 0 of the first bus is used, as 32-bit floats.
    float* out = data.outputs[0].channelBuffers32[0];
    auto* renderer = extension_.getPlaybackRenderer<TestPlaybackRenderer>();
    if (renderer) {
      // Without a process context the renderer starts at timeline sample 0.
      const long long position = data.processContext ? data.processContext->projectTimeSamples : 0;
      renderer->render(out, data.numSamples, position, processSetup.sampleRate);
    } else if (data.numInputs > 0 && data.inputs[0].channelBuffers32[0] != out) {
      std::copy(data.inputs[0].channelBuffers32[0], data.inputs[0].channelBuffers32[0] + data.numSamples, out);
    }
    return kResultOk;
  }

  // ARA::IPlugInEntryPoint, IPlugInEntryPoint2
  const ARA::ARAFactory* PLUGIN_API getFactory() override { return testAraFactory(); }
  const ARA::ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentController(ARA::ARADocumentControllerRef) override {
    return nullptr;  // the generation-1 binding, which this plug-in does not offer
  }
  const ARA::ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentControllerWithRoles(
      ARA::ARADocumentControllerRef controller, ARA::ARAPlugInInstanceRoleFlags knownRoles,
      ARA::ARAPlugInInstanceRoleFlags assignedRoles) override {
    // The extension sets up the renderer, editor view and controller that the other methods read
    // from it.
    return extension_.bindToARA(controller, knownRoles, assignedRoles);
  }

  OBJ_METHODS(AraEffect, SingleComponentEffect)
  DEFINE_INTERFACES
    DEF_INTERFACE(ARA::IPlugInEntryPoint)
    DEF_INTERFACE(ARA::IPlugInEntryPoint2)
  END_DEFINE_INTERFACES(SingleComponentEffect)
  REFCOUNT_METHODS(SingleComponentEffect)

 private:
  // Holds this instance's ARA binding: its document controller, playback renderer and editor view.
  ARA::PlugIn::PlugInExtension extension_;
  // -1 matches no process mode, so the first processed block always prints its mode.
  int32 processMode_ = -1;  // none seen yet
};

// The module's ARA main factory class, handing out the same ARA factory as the effect.
class MainFactory : public FObject, public ARA::IMainFactory {
 public:
  const ARA::ARAFactory* PLUGIN_API getFactory() override { return testAraFactory(); }

  OBJ_METHODS(MainFactory, FObject)
  DEFINE_INTERFACES
    DEF_INTERFACE(ARA::IMainFactory)
  END_DEFINE_INTERFACES(FObject)
  REFCOUNT_METHODS(FObject)
};

// The cast picks one FUnknown base path; with several interface bases, a direct conversion would
// be ambiguous.
FUnknown* createEffect(void*) { return static_cast<IAudioProcessor*>(new AraEffect); }
FUnknown* createMainFactory(void*) { return static_cast<ARA::IMainFactory*>(new MainFactory); }

void registerClass(const char* classId, const char* category, const char* name, FUnknown* (*create)(void*)) {
  // Builds the class ID from its hex string.
  const auto uid = VST3::UID::fromString(std::string(classId));
  PClassInfo2 info(uid->data(), PClassInfo::kManyInstances, category, name, Vst::kDistributable, "Fx", kVendor,
                   "1.0.0", kVstVersionString);
  // Every class is registered for many instances with the "Fx" subcategory and the module's
  // vendor.
  gPluginFactory->registerClass(&info, create);
}

}  // namespace
}  // namespace lmtest

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
  // Registers the effect and the ARA main factory with the module's factory.
  return lmtest::moduleFactory([] {
    lmtest::registerClass(lmtest::kAraEffectClassId, kVstAudioEffectClass, "LM Test ARA", lmtest::createEffect);
    lmtest::registerClass(lmtest::kAraMainFactoryClassId, kARAMainFactoryClass, "LM Test ARA Factory",
                          lmtest::createMainFactory);
  });
}
