// Preparing an Lv2Instance for the engine's channels and running blocks through it.
#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/layouts.h"
#include "plugins/lv2/lv2_instance.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

// Channel counts are clamped to 1..32 before routing, so a request for 0 channels is treated as 1.
constexpr uint32_t kMaxChannels = 32;

}  // namespace

// maxFrames is not the plugin's concern: blocks longer than kMaxBlockLength go in pieces.
bool Lv2Instance::prepare(double sampleRate, uint32_t /*maxFrames*/, uint32_t inChannels, uint32_t outChannels,
                          std::string& error) {
  // Cleared first so that a failed prepare never leaves the channel count of an earlier one.
  outChannelCount_ = 0;
  bool prepared = false;
  runOnUi([&] {
    LM_REQUIRE_MAIN_THREAD();
    // runMutex_ is held for the whole re-preparation, so process never runs an instance that is
    // half rebuilt.
    std::lock_guard lock(runMutex_);
    prepared_ = false;
    // Deactivation comes before routing. An unchanged rate keeps the same instance with its state
    // and only reactivates it below.
    if (active_) lilv_instance_deactivate(instance_);
    active_ = false;
    if (!route(inChannels, outChannels, error)) return;
    std::string state;
    // Only a new rate costs a save, free and restore. For example, going from 48000 to 44100 saves
    // the Turtle state, frees the instance and instantiates again with that state.
    if (instance_ && sampleRate != instanceRate_) {
      // The rate is the plugin's from its instantiation on: a new one carries the settings over.
      // A UI may hold the old instance (instance-access): it goes first and comes back after.
      state = saveTurtle();
      editor_->suspendView();
      freeInstance();
    }
    prepared = instantiateAndActivate(sampleRate, state, error);
    prepared_ = prepared;
    // resumeView runs whether or not the view was suspended and whatever the outcome.
    editor_->resumeView();
  });
  // route may have set outChannelCount_ before a later step failed, so it is cleared here and a
  // failed prepare reports no channels.
  if (!prepared) outChannelCount_ = 0;
  return prepared;
}

bool Lv2Instance::instantiateAndActivate(double sampleRate, const std::string& state, std::string& error) {
  if (!instance_ && !instantiate(sampleRate, error)) return false;
  // A failed restore leaves the new instance inactive with prepared_ false, so later blocks pass
  // through dry.
  if (!state.empty() && !restoreTurtle(state, error)) return false;
  // Offline mode is handed to the worker and, when the plugin has one, to the free-wheel port (1
  // offline, 0 live), both before activation.
  worker_->setImmediate(offline_);
  if (ports_.freeWheelPort >= 0) controls_[size_t(ports_.freeWheelPort)] = offline_ ? 1.0f : 0.0f;
  lilv_instance_activate(instance_);
  active_ = true;
  learnLatency();
  return true;
}

bool Lv2Instance::route(uint32_t inChannels, uint32_t outChannels, std::string& error) {
  uint32_t in = std::clamp(inChannels, 1u, kMaxChannels);
  uint32_t out = std::clamp(outChannels, 1u, kMaxChannels);
  const GroupLayout* outLayout = findGroupLayout(outLayoutName_);
  const GroupLayout* inLayout = findGroupLayout(inLayoutName_);
  // An input layout counts only when its channel count matches the input; an output layout
  // overrides the output count.
  if (inLayout && inLayout->channelCount() != in) inLayout = nullptr;
  if (outLayout) out = outLayout->channelCount();
  uint32_t pluginIns = uint32_t(ports_.mainInputs.size());
  uint32_t pluginOuts = uint32_t(ports_.outputs.size());
  if (pluginIns == 0 || pluginOuts == 0) {
    error = "Not an effect (no audio input)";
    return false;
  }
  std::string count = std::to_string(in);
  // For example, a 2-in, 2-out plugin on 2 channels is Direct; on 1 channel without an output
  // layout it is MonoOnStereo. A 1-in, 2-out plugin on 1 channel is MonoToStereo, and a 2-in
  // plugin on 4 channels fails below.
  if (pluginIns == in && pluginOuts == out) {
    mode_ = Routing::Direct;
  } else if (outLayout || in != out) {
    std::string from = inLayout ? inLayout->label : count + " channels";
    error = outLayout ? "This plugin cannot turn " + from + " into " + outLayout->label
                      : "This plugin does not take " + count + " microphone inputs";
    return false;
  } else if (in == 1 && pluginIns == 2 && pluginOuts == 2) {
    mode_ = Routing::MonoOnStereo;
  } else if (in == 1 && pluginIns == 1 && pluginOuts == 2) {
    mode_ = Routing::MonoToStereo;
  } else {
    if (inLayout) error = "This plugin has no " + inLayout->label + " version";
    else if (in == 2) error = "This plugin has no stereo version, so it cannot run on a linked pair";
    else if (in == 1) error = "Plugin accepts neither mono nor stereo";
    else error = "This plugin cannot run on " + count + " channels";
    return false;
  }
  // The mono modes write back only plane 0, so they report one output channel.
  outChannelCount_ = mode_ == Routing::Direct ? out : 1;
  return true;
}

void Lv2Instance::process(float* const* planes, uint32_t frames, double /*timelinePos*/) {
  if (frames == 0) return;
  // Never wait for a restore or a reset: the block passes through dry instead.
  std::unique_lock lock(runMutex_, std::try_to_lock);
  // prepared_ is read under the lock, so it always matches the routing and instance that prepare
  // left.
  if (!lock.owns_lock() || !prepared_) return;
  // UI changes enter controls_ once before the first piece and values go back once after the last,
  // so all pieces of a block see the same controls.
  uiControls_.apply(controls_);
  // For example, 10000 frames run as pieces of 4096, 4096 and 1808 at offsets 0, 4096 and 8192.
  for (uint32_t offset = 0; offset < frames; offset += kMaxBlockLength)
    runPiece(planes, offset, std::min(kMaxBlockLength, frames - offset));
  uiControls_.publish(controls_);
}

void Lv2Instance::runPiece(float* const* planes, uint32_t offset, uint32_t frames) {
  connectAudio(planes, offset);
  // Copied before the run because in MonoOnStereo the left output writes plane 0 in place, and
  // both inputs read that plane's samples.
  if (mode_ == Routing::MonoOnStereo) std::memcpy(monoInput_.data(), planes[0] + offset, frames * sizeof(float));
  run(frames);

  const auto& outs = ports_.outputs;
  size_t bytes = frames * sizeof(float);
  // The two outputs are summed into plane 0 at full level, without halving.
  if (mode_ == Routing::MonoToStereo) {
    const float* left = outputs_[outs[0]].data();
    const float* right = outputs_[outs[1]].data();
    for (uint32_t n = 0; n < frames; ++n) planes[0][offset + n] = left[n] + right[n];
  } else if (mode_ == Routing::Direct && ports_.inPlaceBroken) {
    for (uint32_t c = 0; c < outChannelCount_; ++c) std::memcpy(planes[c] + offset, outputs_[outs[c]].data(), bytes);
  }
}

void Lv2Instance::run(uint32_t frames) {
  for (const Lv2Port& port : ports_.ports) {
    // Slots of non-atom ports are empty, so the pointer is dereferenced only for atom ports.
    auto* atom = reinterpret_cast<LV2_Atom*>(atoms_[port.index].data());
    if (port.kind == Lv2PortKind::AtomIn) {
      // An empty sequence: the plugin is sent no events.
      auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atom);
      // Each run gets a fresh empty sequence header, so nothing written there by an earlier run is
      // read as new events.
      sequence->atom = {sizeof(LV2_Atom_Sequence_Body), sequenceType_};
      sequence->body = {0, 0};
    } else if (port.kind == Lv2PortKind::AtomOut) {
      // The space the plugin may fill, as the atom extension asks hosts to announce it.
      *atom = {uint32_t(atoms_[port.index].size() * sizeof(uint64_t) - sizeof(LV2_Atom)), chunkType_};
    }
  }
  lilv_instance_run(instance_, frames);
  // Worker responses are delivered right after the run, on the thread that called run.
  worker_->deliverResponses();
  // Latency is read after every run, because a plugin writes its latency port only while it runs.
  readLatency();
}

void Lv2Instance::learnLatency() {
  if (ports_.latencyPort < 0 || !active_) return;
  // No planes exist during the probe, so the inputs read silence and the outputs write the
  // instance's own buffers; the next block's connectAudio reconnects them.
  for (uint32_t input : ports_.mainInputs) lilv_instance_connect_port(instance_, input, silence_.data());
  for (uint32_t output : ports_.outputs) lilv_instance_connect_port(instance_, output, outputs_[output].data());
  // run also stores the latency, so latencySamples is known before the first block.
  run(kLatencyProbeFrames);
  // Deactivating and activating again clears whatever the 256-frame probe left in the plugin.
  lilv_instance_deactivate(instance_);
  lilv_instance_activate(instance_);
}

void Lv2Instance::connectAudio(float* const* planes, uint32_t offset) {
  const auto& ins = ports_.mainInputs;
  const auto& outs = ports_.outputs;
  for (size_t i = 0; i < ins.size(); ++i) {
    // Direct: input i reads plane i. MonoOnStereo: every input reads the copy. MonoToStereo: the
    // single input reads plane 0.
    float* input = mode_ == Routing::Direct         ? planes[i] + offset
                   : mode_ == Routing::MonoOnStereo ? monoInput_.data()
                                                    : planes[0] + offset;
    lilv_instance_connect_port(instance_, ins[i], input);
  }
  for (size_t j = 0; j < outs.size(); ++j) {
    // Outputs go straight to the planes when the plugin can process in place. In MonoOnStereo only
    // the left output does, and the right one goes to outputs_ and is discarded.
    bool toPlane = (mode_ == Routing::Direct && !ports_.inPlaceBroken) || (mode_ == Routing::MonoOnStereo && j == 0);
    lilv_instance_connect_port(instance_, outs[j], toPlane ? planes[j] + offset : outputs_[outs[j]].data());
  }
}

void Lv2Instance::readLatency() {
  if (ports_.latencyPort < 0) return;
  float value = controls_[size_t(ports_.latencyPort)];
  // Negative, zero, NaN and infinite values report 0; others are rounded, so 63.6 gives 64.
  latency_.store(std::isfinite(value) && value > 0 ? uint32_t(std::lround(value)) : 0u);
}

void Lv2Instance::reset() {
  // Deactivating and activating clears the plugin's internal state. Nothing happens until prepare
  // has activated it, and blocks that arrive meanwhile pass through dry.
  runOnUi([this] {
    std::lock_guard lock(runMutex_);
    if (!active_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  });
}

}  // namespace lm
