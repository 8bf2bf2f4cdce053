// Life of a Vst3Instance: loading, teardown, and the component-handler callbacks.
#include "plugins/vst3/vst3_instance.h"

#include "plugins/vst3/vst3_editor.h"
#include "plugins/vst3/vst3_host.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

Vst3Instance::Vst3Instance(std::shared_ptr<VST3::Hosting::Module> module, VST3::Hosting::ClassInfo classInfo)
    : module_(std::move(module)), classInfo_(std::move(classInfo)) {}

Vst3Instance::~Vst3Instance() {
  // Order matters: the editor, which uses controller_, goes first, processing stops next, and the
  // handler is cleared before the references drop, so the provider is the last to disconnect and
  // terminate the pair.
  runOnUi([this] {
    editor_.reset();
    unprepare();
    if (controller_) controller_->setComponentHandler(nullptr);
    processor_ = nullptr;
    controller_ = nullptr;
    component_ = nullptr;
    // The provider disconnects the pair and terminates both.
    provider_ = nullptr;
  });
}

bool Vst3Instance::load(std::string& error) {
  LM_REQUIRE_MAIN_THREAD();
  FUnknown* context = hostContext();
  provider_ = owned(new Provider(module_->getFactory(), classInfo_));
  // When this fails, the pointers below stay null and provider_ is released by the destructor.
  if (!provider_->setUp(context)) {
    error = "The plugin failed to initialise";
    return false;
  }
  component_ = provider_->getComponentPtr();
  controller_ = provider_->getControllerPtr();
  // The processor must be the component object itself, reached by a cast; without it load fails
  // and the destructor undoes the set-up.
  processor_ = U::cast<IAudioProcessor>(component_);
  if (!processor_) {
    error = "The plugin has no audio processor";
    return false;
  }
  // addRef and release are no-ops, so handing this pointer to the plugin never changes the
  // instance's lifetime.
  if (controller_) controller_->setComponentHandler(static_cast<IComponentHandler*>(this));
  // Made even without a controller; the editor host then finds no view to make and says so.
  editor_ = makeVst3EditorHost(controller_, classInfo_.name());
  return true;
}

tresult PLUGIN_API Vst3Instance::beginEdit(ParamID) { return kResultOk; }

tresult PLUGIN_API Vst3Instance::performEdit(ParamID id, ParamValue value) {
  vst3Trace("%s performEdit %u = %f\n", classInfo_.name().c_str(), id, value);
  // The edit is only queued here; process moves the queue into the next block's input changes, but
  // only when it gets the lock without waiting.
  std::lock_guard lock(editMutex_);
  pendingEdits_.emplace_back(id, value);
  return kResultOk;
}

tresult PLUGIN_API Vst3Instance::endEdit(ParamID) { return kResultOk; }

tresult PLUGIN_API Vst3Instance::restartComponent(int32 flags) {
  vst3Trace("%s restartComponent 0x%x\n", classInfo_.name().c_str(), unsigned(flags));
  // Only a latency change is acted on: the new value is read back from the processor for
  // latencySamples. Every other flag is just traced.
  if ((flags & kLatencyChanged) && processor_) latency_.exchange(int32_t(processor_->getLatencySamples()));
  return kResultOk;
}

tresult PLUGIN_API Vst3Instance::setDirty(TBool state) {
  vst3Trace("%s setDirty %d\n", classInfo_.name().c_str(), int(state));
  return kResultOk;
}

tresult PLUGIN_API Vst3Instance::requestOpenEditor(FIDString) {
  vst3Trace("%s requestOpenEditor\n", classInfo_.name().c_str());
  return kResultOk;
}

tresult PLUGIN_API Vst3Instance::startGroupEdit() { return kResultOk; }

tresult PLUGIN_API Vst3Instance::finishGroupEdit() { return kResultOk; }

// No reference is added before returning, since counting is a no-op for this object.
tresult PLUGIN_API Vst3Instance::queryInterface(const TUID iid, void** object) {
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid)) {
    *object = static_cast<IComponentHandler*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(iid, IComponentHandler2::iid)) {
    *object = static_cast<IComponentHandler2*>(this);
    return kResultOk;
  }
  *object = nullptr;
  return kNoInterface;
}

}  // namespace lm
