// A stereo gain whose processor and controller are one object.
#include "plugin_classes.h"
#include "base/source/fstreamer.h"
#include "delayed_gain.h"
#include "last_values.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/vstsinglecomponenteffect.h"
#include "test_effects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace lmtest {
namespace {

class SingleComponent : public SingleComponentEffect {
 public:
  // The base initialize must succeed first. Then it adds one stereo bus each way and a Gain
  // parameter with default 1.0 and step count 0 (continuous).
  tresult PLUGIN_API initialize(FUnknown* context) override {
    tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    addAudioInput(STR16("In"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Out"), SpeakerArr::kStereo);
    parameters.addParameter(STR16("Gain"), nullptr, 0, 1.0, ParameterInfo::kCanAutomate, kGainParam);
    return kResultOk;
  }

  tresult PLUGIN_API setActive(TBool state) override {
    // Two channels to match the stereo buses, with a delay capacity of 0 since this class never
    // delays. Deactivation leaves the buffer as it is.
    if (state) delay_.resize(2, 0);
    return kResultOk;
  }

  // Accepts every start or stop; there is nothing to prepare.
  tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }

  tresult PLUGIN_API process(ProcessData& data) override {
    // Only the block's last value of each changed parameter counts, so a gain change applies to
    // the whole block.
    applyLastValues(data.inputParameterChanges, [this](ParamID id, ParamValue value) {
      if (id == kGainParam) gain_ = value;
    });
    if (data.numSamples > 0 && data.numInputs > 0 && data.numOutputs > 0)
      delay_.process(data.inputs[0], data.outputs[0], data.numSamples, gain_, 0);
    return kResultOk;
  }

  tresult PLUGIN_API setState(IBStream* state) override {
    IBStreamer in(state, kLittleEndian);
    double gain = 0;
    // A short stream leaves gain_ and the parameter untouched.
    if (!in.readDouble(gain)) return kResultFalse;
    gain_ = gain;
    // This object is also the controller, so the parameter is kept in step with the restored gain.
    setParamNormalized(kGainParam, gain);
    return kResultOk;
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    IBStreamer out(state, kLittleEndian);
    // One little-endian double, the layout setState reads back.
    return out.writeDouble(gain_) ? kResultOk : kResultFalse;
  }

 private:
  DelayedGain delay_;
  double gain_ = 1.0;
};

}  // namespace

// Cast through one interface so the returned FUnknown pointer is unambiguous among the class's
// several bases.
FUnknown* createSingleComponent(void*) { return static_cast<IAudioProcessor*>(new SingleComponent); }

}  // namespace lmtest
