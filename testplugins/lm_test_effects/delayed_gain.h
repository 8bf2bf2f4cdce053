#pragma once
// The test effects' signal path: every output channel is an input channel (the last one when
// there are fewer inputs) scaled by a gain and delayed by a number of samples.

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace lmtest {

class DelayedGain {
 public:
  // Allocates the history; not for the audio thread.
  void resize(int inputChannels, int maxDelay);
  void process(const Steinberg::Vst::AudioBusBuffers& in, Steinberg::Vst::AudioBusBuffers& out,
               int frames, double gain, int delay);

 private:
  std::vector<std::vector<float>> history_;  // one ring of maxDelay + 1 samples per input
  size_t writePos_ = 0;
};

}  // namespace lmtest
