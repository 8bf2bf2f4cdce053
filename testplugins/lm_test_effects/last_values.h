#pragma once
// Hands each changed parameter's value at the end of the block to apply(id, value).

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace lmtest {

template <typename Apply>
void applyLastValues(Steinberg::Vst::IParameterChanges* changes, Apply apply) {
  if (!changes) return;
  for (Steinberg::int32 i = 0; i < changes->getParameterCount(); ++i) {
    Steinberg::Vst::IParamValueQueue* queue = changes->getParameterData(i);
    Steinberg::int32 points = queue ? queue->getPointCount() : 0;
    Steinberg::int32 offset = 0;
    Steinberg::Vst::ParamValue value = 0;
    if (points > 0 && queue->getPoint(points - 1, offset, value) == Steinberg::kResultTrue)
      apply(queue->getParameterId(), value);
  }
}

}  // namespace lmtest
