// Preparing a Vst3Instance for the engine's channels and running blocks through it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_instance.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The capacity of each of inputChanges_ and outputChanges_ per block.
constexpr int32 kMaxParameterChanges = 256;
// How often meters and other output parameters reach the controller: about a screen refresh.
constexpr std::chrono::milliseconds kOutputParameterInterval{15};
// The largest sample position handed to plugins, below 2^63.
constexpr double kLastTimelinePosition = 9.0e18;

int32 channelCount(SpeakerArrangement arrangement) { return SpeakerArr::getChannelCount(arrangement); }

void setAudioBusesActive(IComponent& component, BusDirection direction, int32 count) {
  // Only bus 0 in each direction is activated; side-chain and auxiliary buses stay inactive.
  for (int32 bus = 0; bus < count; ++bus) component.activateBus(kAudio, direction, bus, bus == 0);
}

}  // namespace

bool Vst3Instance::prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
                           std::string& error) {
  ChannelRequest request = resolveChannelRequest(inChannels, outChannels, inLayoutName_, outLayoutName_);
  inChannels_ = request.inChannels;
  // Reset before the main-thread part, so a failed prepare leaves processChannels_ and
  // outChannelCount_ at 0.
  processChannels_ = 0;
  outChannelCount_ = 0;
  sampleRate_ = sampleRate;
  maxFrames_ = maxFrames;
  bool prepared = false;
  runOnUi([&] { prepared = prepareOnUi(request, error); });
  return prepared;
}

bool Vst3Instance::prepareOnUi(const ChannelRequest& request, std::string& error) {
  LM_REQUIRE_MAIN_THREAD();
  // Any earlier run is stopped first, so prepare may be called again with a new rate, block size
  // or channel count.
  unprepare();
  // Kept so that process passes the same mode that setupProcessing was given.
  processMode_ = offline_ ? kOffline : kRealtime;
  ProcessSetup setup{processMode_, kSample32, int32(maxFrames_), sampleRate_};
  if (processor_->setupProcessing(setup) != kResultOk) {
    error = "The plugin refused this sample rate or block size";
    return false;
  }
  int32 inBuses = component_->getBusCount(kAudio, kInput);
  int32 outBuses = component_->getBusCount(kAudio, kOutput);
  // A plugin with no audio input bus or no audio output bus, such as an instrument, is rejected
  // here.
  if (inBuses == 0 || outBuses == 0) {
    error = "Not an effect (no audio input)";
    return false;
  }
  auto accepted = negotiate(candidateArrangements(request), inBuses, outBuses);
  if (!accepted) {
    error = noArrangementMessage(request);
    return false;
  }
  setAudioBusesActive(*component_, kInput, inBuses);
  setAudioBusesActive(*component_, kOutput, outBuses);
  if (component_->setActive(true) != kResultOk) {
    error = "The plugin could not be started";
    return false;
  }
  // The accepted main input's channel count, 2 for stereo; stereoFallback compares it with
  // inChannels_.
  processChannels_ = uint32_t(channelCount(accepted->first));
  // Without conversion the engine gets back as many channels as it sent.
  outChannelCount_ = request.convert ? uint32_t(channelCount(accepted->second)) : request.inChannels;
  prepared_ = true;

  // Buffers for every channel of every bus; inactive side-chain inputs then read silence.
  processData_.prepare(*component_, int32(maxFrames_), kSample32);
  // Zeroed once, because process only ever writes the main input bus; every other input keeps
  // reading silence.
  for (int32 bus = 0; bus < processData_.numInputs; ++bus) {
    const AudioBusBuffers& buffers = processData_.inputs[bus];
    for (int32 c = 0; c < buffers.numChannels; ++c)
      if (buffers.channelBuffers32[c]) std::fill_n(buffers.channelBuffers32[c], maxFrames_, 0.0f);
  }
  inputChanges_.setMaxParameters(kMaxParameterChanges);
  outputChanges_.setMaxParameters(kMaxParameterChanges);

  // Output parameters need a controller to go to; the timer id lets unprepare stop the timer.
  if (controller_) outputTimer_ = addTimer(kOutputParameterInterval, [this] { deliverOutputParameters(); });
  processor_->setProcessing(true);
  // Stored atomically, since latencySamples may read it on another thread.
  latency_.exchange(int32_t(processor_->getLatencySamples()));
  return true;
}

std::optional<ArrangementPair> Vst3Instance::negotiate(const std::vector<ArrangementPair>& candidates,
                                                       int32_t inBuses, int32_t outBuses) {
  std::vector<SpeakerArrangement> ins(static_cast<size_t>(inBuses));
  std::vector<SpeakerArrangement> outs(static_cast<size_t>(outBuses));
  for (const ArrangementPair& candidate : candidates) {
    // Side-chain and auxiliary buses keep the arrangement the plugin reports.
    for (int32 bus = 0; bus < inBuses; ++bus) processor_->getBusArrangement(kInput, bus, ins[bus]);
    for (int32 bus = 0; bus < outBuses; ++bus) processor_->getBusArrangement(kOutput, bus, outs[bus]);
    ins[0] = candidate.first;
    outs[0] = candidate.second;
    processor_->setBusArrangements(ins.data(), inBuses, outs.data(), outBuses);
    // Some plugins report success and keep their own arrangement: only the read-back counts.
    SpeakerArrangement in = 0, out = 0;
    processor_->getBusArrangement(kInput, 0, in);
    processor_->getBusArrangement(kOutput, 0, out);
    // For a stereo-in, stereo-out candidate that the plugin answers by keeping a mono input, the
    // read-back differs and the next candidate is tried.
    if (in == candidate.first && out == candidate.second) return candidate;
  }
  return std::nullopt;
}

void Vst3Instance::unprepare() {
  // This makes unprepare harmless to call from prepare, reset paths or the destructor when nothing
  // runs.
  if (!prepared_) return;
  if (outputTimer_) {
    deliverOutputParameters();  // the last values of the run that ends here
    removeTimer(outputTimer_);
    outputTimer_ = 0;
  }
  // The reverse of the start: processing stops before the component is deactivated.
  processor_->setProcessing(false);
  component_->setActive(false);
  processData_.unprepare();
  prepared_ = false;
  processChannels_ = 0;
}

void Vst3Instance::process(float* const* planes, uint32_t frames, double timelinePos) {
  // A block larger than the buffers were sized for, or any block while unprepared, leaves the
  // planes untouched, so the audio passes through dry.
  if (frames == 0 || frames > maxFrames_ || !prepared_ || processData_.numInputs == 0 ||
      processData_.numOutputs == 0)
    return;

  // Cleared every block, even when the lock is missed, so no edit is ever sent twice.
  inputChanges_.clearQueue();
  {
    // Never wait for the main thread here: edits that are being queued right now go next block.
    std::unique_lock lock(editMutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      for (const auto& [id, value] : pendingEdits_) {
        int32 index = 0;
        // Each edit becomes one point at sample offset 0 of the block.
        if (IParamValueQueue* queue = inputChanges_.addParameterData(id, index)) queue->addPoint(0, value, index);
      }
      pendingEdits_.clear();
    }
  }
  outputChanges_.clearQueue();

  const AudioBusBuffers& in = processData_.inputs[0];
  size_t bytes = size_t(frames) * sizeof(float);
  // The plane index is clamped to the last input plane: a mono source (inChannels_ 1) feeding a
  // stereo bus copies plane 0 into both channels.
  for (int32 c = 0; c < in.numChannels; ++c)
    std::memcpy(in.channelBuffers32[c], planes[std::min(uint32_t(c), inChannels_ - 1)], bytes);

  // A position past what 64 bits hold is pinned: converting it would be undefined.
  if (timelinePos >= 0) position_ = int64_t(std::min(timelinePos, kLastTimelinePosition));
  // Rebuilt every block, and it always reports playback, with only the sample rate and project
  // time set.
  context_ = ProcessContext{};
  context_.state = ProcessContext::kPlaying;
  context_.sampleRate = sampleRate_;
  // Follows the engine's timeline, or keeps counting on from the previous block when timelinePos
  // is negative.
  context_.projectTimeSamples = position_;

  processData_.processMode = processMode_;
  processData_.numSamples = int32(frames);
  processData_.inputParameterChanges = &inputChanges_;
  processData_.outputParameterChanges = &outputChanges_;
  processData_.inputEvents = nullptr;
  processData_.outputEvents = nullptr;
  processData_.processContext = &context_;
  tresult result = processor_->process(processData_);
  // Advanced even when the block fails, so the count stays right for a later negative timelinePos.
  position_ += frames;
  if (result != kResultOk) {
    // Only the first error in the instance's life is printed; later ones are only counted.
    if (processErrors_++ == 0) std::fprintf(stderr, "[vst3] %s process error %d\n", classInfo_.name().c_str(), result);
    return;  // the block passes through dry
  }

  const AudioBusBuffers& out = processData_.outputs[0];
  // Left and right are summed, not averaged: 0.5 on each side gives 1.0 in plane 0.
  if (inChannels_ == 1 && outChannelCount_ == 1 && in.numChannels == 1 && out.numChannels == 2) {
    // A mono-in, stereo-out plugin on a mono insert: fold its output back to mono.
    for (uint32_t n = 0; n < frames; ++n) planes[0][n] = out.channelBuffers32[0][n] + out.channelBuffers32[1][n];
  } else {
    // Never writes more planes than the engine expects, nor reads more channels than the bus has.
    uint32_t copied = std::min(uint32_t(out.numChannels), outChannelCount_);
    for (uint32_t c = 0; c < copied; ++c) std::memcpy(planes[c], out.channelBuffers32[c], bytes);
  }
  // Reached only after a successful block; the mailbox keeps whatever publish could not hand over.
  forwardOutputParameters();
}

void Vst3Instance::forwardOutputParameters() {
  int32 count = outputChanges_.getParameterCount();
  if (count > 0) vst3Trace("%s %d output parameter(s) changed\n", classInfo_.name().c_str(), count);
  if (!controller_) return;
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = outputChanges_.getParameterData(i);
    int32 points = queue ? queue->getPointCount() : 0;
    int32 offset = 0;
    ParamValue value = 0;
    // Only each queue's last point counts: a meter that reported 0.2 and then 0.5 in one block
    // sends 0.5.
    if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk)
      outputParams_.put(queue->getParameterId(), value);
  }
  outputParams_.publish();  // also hands over what an earlier block could not
}

void Vst3Instance::deliverOutputParameters() {
  std::array<OutputParameterMailbox::Entry, OutputParameterMailbox::kCapacity> values;
  size_t n = outputParams_.take(values);
  // controller_ is non-null here, because the timer starts only with a controller and unprepare
  // calls this only while the timer runs.
  for (size_t i = 0; i < n; ++i) controller_->setParamNormalized(values[i].first, values[i].second);
}

void Vst3Instance::reset() {
  // A restart is a full deactivate and activate cycle on the main thread, and it does nothing
  // while unprepared.
  runOnUi([this] {
    if (!prepared_) return;
    processor_->setProcessing(false);
    component_->setActive(false);
    component_->setActive(true);
    processor_->setProcessing(true);
  });
  // The sample count restarts at 0 even when the instance is not prepared.
  position_ = 0;
}

}  // namespace lm
