// The audio side of the Gain family (Gain, StereoOnly, MonoToStereo, NoController, BrokenInit):
// one processor whose buses and set-up follow the EffectTraits its class was registered with.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/source/fstreamer.h"
#include "delayed_gain.h"
#include "last_values.h"
#include "plugin_classes.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "test_effects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace lmtest {
namespace {

class TestProcessor : public AudioEffect {
 public:
  explicit TestProcessor(const EffectTraits& traits) : traits_(traits) {
    // Only classes with a controller name it to the host; NoController leaves it unset.
    if (traits.controllerClassId) setControllerClass(classUid(traits.controllerClassId).data());
  }

  tresult PLUGIN_API initialize(FUnknown* context) override {
    // BrokenInit fails before the base initialize, so no bus is ever added.
    if (traits_.failsInitialize) return kResultFalse;
    tresult result = AudioEffect::initialize(context);
    if (result != kResultOk) return result;
    bool monoIn = traits_.buses == BusPolicy::monoToStereo;
    // MonoToStereo starts with a mono input; every other class starts stereo in and out.
    addAudioInput(STR16("In"), monoIn ? SpeakerArr::kMono : SpeakerArr::kStereo);
    addAudioOutput(STR16("Out"), SpeakerArr::kStereo);
    return kResultOk;
  }

  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override {
    // The stricter policies accept only a single input bus and a single output bus.
    bool given = numIns == 1 && numOuts == 1;
    switch (traits_.buses) {
      case BusPolicy::any:
        return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
      case BusPolicy::stereoOnly:
        if (given && inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo)
          return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
        return kResultTrue;  // claims success but keeps its arrangement
      case BusPolicy::monoToStereo:
        if (given && inputs[0] == SpeakerArr::kMono && outputs[0] == SpeakerArr::kStereo)
          return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
        // Anything other than mono in, stereo out is refused, so the host sees the failure.
        return kResultFalse;
    }
    return kResultFalse;
  }

  tresult PLUGIN_API setActive(TBool state) override {
    // Delay lines follow the input bus's current channel count and can hold up to kMaxLatency
    // samples, so later latency changes need no reallocation.
    if (state) delay_.resize(SpeakerArr::getChannelCount(getAudioInput(0)->getArrangement()), kMaxLatency);
    return AudioEffect::setActive(state);
  }

  // Reads the atomic sample count that process and setState write.
  uint32 PLUGIN_API getLatencySamples() override { return uint32(latency_.load()); }

  tresult PLUGIN_API process(ProcessData& data) override {
    // Only each parameter's last value in the block is applied, before any audio is processed.
    applyLastValues(data.inputParameterChanges, [this](ParamID id, ParamValue value) {
      switch (id) {
        case kGainParam: gain_ = value; break;
        case kFailParam: failing_ = value > 0.5; break;
        case kLatencyParam: setLatencyFromAudioThread(value); break;
        default: break;
      }
    });
    // A failing processor returns before touching the buffers. It stays failing until Fail falls
    // back to 0.5 or below.
    if (failing_) return kInternalError;
    if (data.numSamples > 0 && data.numInputs > 0 && data.numOutputs > 0) {
      // The delay is read from the atomic count, so a latency change made in this block already
      // applies.
      delay_.process(data.inputs[0], data.outputs[0], data.numSamples, gain_, latency_.load());
      // Peak is measured on the output, after gain and delay.
      reportPeak(data);
    }
    return kResultOk;
  }

  tresult PLUGIN_API setState(IBStream* state) override {
    IBStreamer in(state, kLittleEndian);
    double gain = 0, latency = 0;
    // Same layout as getState and the controller's setComponentState: gain, then normalised
    // latency.
    if (!in.readDouble(gain) || !in.readDouble(latency)) return kResultFalse;
    gain_ = gain;
    latencyValue_ = latency;
    // Restoring sets the delay directly and sends no message, unlike a latency parameter change.
    latency_ = latencyFor(latency);
    return kResultOk;
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    IBStreamer out(state, kLittleEndian);
    return out.writeDouble(gain_) && out.writeDouble(latencyValue_) ? kResultOk : kResultFalse;
  }

 private:
  // Rounds to the nearest sample, e.g. 0.2504 gives lround(250.4) = 250.
  static int32 latencyFor(double normalized) { return int32(std::lround(normalized * kMaxLatency)); }

  // Only the controller may ask the host to restart, so the processor tells it, from here.
  void setLatencyFromAudioThread(double normalized) {
    latencyValue_ = normalized;
    int32 samples = latencyFor(normalized);
    // exchange returns the previous count, so an unchanged count sends nothing. For example, 0.25
    // then 0.2502 both give 250 samples, and only the first can send a message.
    if (latency_.exchange(samples) == samples) return;
    // owned takes the reference allocateMessage returns. A null message skips the notification,
    // while the new delay still applies.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kLatencyMessage);
    // Carries the new sample count; the controller counts the message without reading it.
    message->getAttributes()->setInt("samples", samples);
    sendMessage(message);
  }

  void reportPeak(ProcessData& data) {
    // Without output parameter changes no peak is sent.
    if (!data.outputParameterChanges) return;
    float peak = 0;
    const AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c)
      for (int32 n = 0; n < data.numSamples; ++n) peak = std::max(peak, std::fabs(out.channelBuffers32[c][n]));
    int32 index = 0;
    // One point at offset 0, clamped to 1 because the parameter is normalised.
    if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(kPeakParam, index))
      queue->addPoint(0, std::min(peak, 1.0f), index);
  }

  const EffectTraits traits_;
  DelayedGain delay_;
  // Written by the audio thread and by setState on the main thread, read by getState there too.
  std::atomic<double> gain_ = 1.0;
  std::atomic<double> latencyValue_ = 0;
  std::atomic<int32> latency_{0};
  // Set and read only in process.
  bool failing_ = false;
};

}  // namespace

FUnknown* createTestProcessor(void* traits) {
  // The context must be one of the EffectTraits the factory registered.
  return static_cast<IAudioProcessor*>(new TestProcessor(*static_cast<const EffectTraits*>(traits)));
}

}  // namespace lmtest
