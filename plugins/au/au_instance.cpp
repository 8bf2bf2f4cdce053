// Creating, preparing and destroying an AUInstance.
#include "plugins/au/au_instance.h"

#include <algorithm>
#include <limits>

#include "plugins/au/au_editor.h"
#include "plugins/au/au_id.h"
#include "plugins/au/au_negotiation.h"
#include "ui/main_thread.h"

namespace lm {

// Wraps an instantiated unit, prepares it and tears it down, keeping every unit call except
// render, reset and latency on the main thread. prepare plans the channels off the main thread,
// then negotiates formats and allocates render resources in one main-thread step. Once that
// succeeds, it sizes its per-channel buffers from the accepted setup. createAUPlugin parses and
// looks up the id, then instantiates in process and, failing that, out of process.
AUInstance::AUInstance(AUPlatform& platform, std::unique_ptr<AUUnit> unit)
    : platform_(platform),
      unit_(std::move(unit)),
      name_(unit_->name()),
      vendor_(unit_->manufacturerName()),
      editor_(makeAUEditorHost(platform, *unit_)) {}

AUInstance::~AUInstance() {
  // The editor host goes first because it refers to the unit, which must outlive it. The unit's
  // render resources are released before the unit itself is destroyed.
  runOnUi([this] {
    editor_.reset();
    if (unit_->renderResourcesAllocated()) unit_->deallocateRenderResources();
    unit_.reset();
  });
}

bool AUInstance::prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
                         std::string& error) {
  sampleRate_ = sampleRate;
  maxFrames_ = maxFrames;
  // Planning only reads the platform's tag labels, so it runs on the calling thread.
  const AUChannelPlan plan = planChannels(platform_, sampleRate, inChannels, outChannels, inLayoutName_, outLayoutName_);
  inChannels_ = plan.inChannels;
  convert_ = plan.convert;

  AUBusSetup setup;
  bool started = false;
  runOnUi([&] {
    // Cleared before the resources are released, so process stops rendering while the unit is
    // reconfigured; after a failure it stays false.
    prepared_ = false;
    if (unit_->renderResourcesAllocated()) unit_->deallocateRenderResources();
    // The unit starts rendering only after both buses accepted a format.
    started = negotiateFormats(*unit_, platform_, plan, setup, error) && startRendering(error);
  });
  if (!started) return false;

  processIn_ = setup.processIn;
  processOut_ = setup.processOut;
  inOrder_ = std::move(setup.inOrder);
  outOrder_ = std::move(setup.outOrder);
  // Each channel's buffer holds maxFrames samples, sized from the widths the unit accepted rather
  // than the engine's widths.
  inputBuffers_.assign(processIn_, std::vector<float>(maxFrames_));
  outputBuffers_.assign(processOut_, std::vector<float>(maxFrames_));
  outputList_.assign(processOut_, AUChannelBuffer{});
  position_ = 0;
  // Reassigned on every prepare; it captures this, so it may run only while the instance lives.
  pullInput_ = [this](uint32_t frames, std::span<AUChannelBuffer> buffers) { return pullInput(frames, buffers); };
  prepared_ = true;
  return true;
}

bool AUInstance::startRendering(std::string& error) {
  unit_->enableBus(AUScope::Input);
  unit_->enableBus(AUScope::Output);
  unit_->setMaximumFramesToRender(maxFrames_);
  unit_->setRenderingOffline(offline_);
  // Only a unit bound to ARA receives the transport block. It reports a moving transport at the
  // current sample position.
  if (araBound_) {
    unit_->setTransportStateBlock(
        [this] { return AUTransportState{kTransportStateMoving, double(position_), 0, 0}; });
  }
  std::string reason;
  if (!unit_->allocateRenderResources(reason)) {
    error = "Could not start: " + reason;
    return false;
  }
  return true;
}

uint32_t AUInstance::outChannels() const {
  if (!prepared_) return 0;
  // Zero before a successful prepare. Without conversion the output has the engine's input width,
  // even when the unit runs a mono input as stereo.
  return convert_ ? processOut_ : inChannels_;
}

uint32_t AUInstance::latencySamples() const {
  const double samples = unit_->latency() * sampleRate_;
  // This test also catches a negative or NaN latency.
  if (!(samples > 0)) return 0;
  // Rounds to the nearest sample and caps at the largest uint32_t. For example, 0.0025 s at 48000
  // Hz gives 120.5 before truncation, which is 120.
  return uint32_t(std::min(samples + 0.5, double(std::numeric_limits<uint32_t>::max())));
}

void AUInstance::reset() {
  unit_->reset();
  // The transport position restarts at zero with the unit.
  position_ = 0;
}

bool findAUComponent(AUPlatform& platform, const std::string& id, AudioComponentDescription& description,
                     std::string& error) {
  if (!parseAUId(id, description)) {
    error = "Malformed Audio Unit id: " + id;
    return false;
  }
  if (!platform.findComponent(description)) {
    error = "Plugin is not installed on this computer";
    return false;
  }
  return true;
}

std::unique_ptr<PluginInstance> createAUPlugin(AUPlatform& platform, const std::string& id, std::string& error) {
  AudioComponentDescription description;
  if (!findAUComponent(platform, id, description, error)) return nullptr;
  std::string failure;
  // The in-process attempt comes first. A timeout stops at once, without the second try; otherwise
  // the last attempt's error is reported.
  for (uint32_t options : {0u, kInstantiationLoadOutOfProcess}) {
    AUInstantiation result = platform.instantiate(AUInstantiateRequest{description, options});
    if (result.timedOut) {
      error = "Timed out loading the plugin";
      return nullptr;
    }
    if (result.unit) return std::make_unique<AUInstance>(platform, std::move(result.unit));
    failure = result.error.value_or("Plugin could not be loaded");
  }
  error = failure;
  return nullptr;
}

std::unique_ptr<PluginInstance> createAUPlugin(const std::string& id, std::string& error) {
  return createAUPlugin(auPlatform(), id, error);
}

}  // namespace lm
