#include "plugins/lv2/lv2_category.h"

#include <algorithm>
#include <lv2/core/lv2.h>

namespace lm {
namespace {

struct ClassCategory {
  const char* classUri;
  const char* category;  // null: an instrument
};

// The LV2 core's plugin classes, each subclass before its parents, so that the first one a
// plugin declares is its most specific. Classes VST 3 has no word for take their parent's.
const ClassCategory kClasses[] = {
    {LV2_CORE__InstrumentPlugin, nullptr},
    {LV2_CORE__ReverbPlugin, "Fx|Reverb"},
    {LV2_CORE__DelayPlugin, "Fx|Delay"},
    {LV2_CORE__ChorusPlugin, "Fx|Modulation"},
    {LV2_CORE__FlangerPlugin, "Fx|Modulation"},
    {LV2_CORE__PhaserPlugin, "Fx|Modulation"},
    {LV2_CORE__ModulatorPlugin, "Fx|Modulation"},
    {LV2_CORE__ParaEQPlugin, "Fx|EQ"},
    {LV2_CORE__MultiEQPlugin, "Fx|EQ"},
    {LV2_CORE__EQPlugin, "Fx|EQ"},
    {LV2_CORE__AllpassPlugin, "Fx|Filter"},
    {LV2_CORE__BandpassPlugin, "Fx|Filter"},
    {LV2_CORE__CombPlugin, "Fx|Filter"},
    {LV2_CORE__HighpassPlugin, "Fx|Filter"},
    {LV2_CORE__LowpassPlugin, "Fx|Filter"},
    {LV2_CORE__FilterPlugin, "Fx|Filter"},
    {LV2_CORE__CompressorPlugin, "Fx|Dynamics"},
    {LV2_CORE__ExpanderPlugin, "Fx|Dynamics"},
    {LV2_CORE__GatePlugin, "Fx|Dynamics"},
    {LV2_CORE__LimiterPlugin, "Fx|Dynamics"},
    {LV2_CORE__AmplifierPlugin, "Fx|Dynamics"},
    {LV2_CORE__EnvelopePlugin, "Fx|Dynamics"},
    {LV2_CORE__DynamicsPlugin, "Fx|Dynamics"},
    {LV2_CORE__WaveshaperPlugin, "Fx|Distortion"},
    {LV2_CORE__DistortionPlugin, "Fx|Distortion"},
    {LV2_CORE__SimulatorPlugin, "Fx|Distortion"},  // amplifier and cabinet simulators
    {LV2_CORE__PitchPlugin, "Fx|Pitch Shift"},
    {LV2_CORE__SpectralPlugin, "Fx"},
    {LV2_CORE__SpatialPlugin, "Fx|Spatial"},
    {LV2_CORE__OscillatorPlugin, "Fx|Generator"},
    {LV2_CORE__ConstantPlugin, "Fx|Generator"},
    {LV2_CORE__GeneratorPlugin, "Fx|Generator"},
    {LV2_CORE__AnalyserPlugin, "Fx|Analyzer"},
    {LV2_CORE__ConverterPlugin, "Fx|Tools"},
    {LV2_CORE__FunctionPlugin, "Fx|Tools"},
    {LV2_CORE__MixerPlugin, "Fx|Tools"},
    {LV2_CORE_PREFIX "MIDIPlugin", "Fx|Tools"},  // newer than the headers' list of core names
    {LV2_CORE__UtilityPlugin, "Fx|Tools"},
};

}  // namespace

Lv2Kind lv2Kind(const std::vector<std::string>& classUris) {
  for (const ClassCategory& c : kClasses)
    if (std::find(classUris.begin(), classUris.end(), c.classUri) != classUris.end())
      return c.category ? Lv2Kind{false, c.category} : Lv2Kind{true, ""};
  return {false, "Fx"};
}

}  // namespace lm
