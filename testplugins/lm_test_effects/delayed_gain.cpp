#include "delayed_gain.h"

#include <algorithm>

namespace lmtest {

void DelayedGain::resize(int inputChannels, int maxDelay) {
  history_.assign(size_t(std::max(inputChannels, 0)), std::vector<float>(size_t(maxDelay) + 1, 0.0f));
  writePos_ = 0;
}

void DelayedGain::process(const Steinberg::Vst::AudioBusBuffers& in, Steinberg::Vst::AudioBusBuffers& out,
                          int frames, double gain, int delay) {
  int inputs = std::min(in.numChannels, int(history_.size()));
  if (inputs == 0) return;
  size_t ring = history_[0].size();
  size_t lag = size_t(std::clamp(delay, 0, int(ring) - 1));
  for (int n = 0; n < frames; ++n) {
    // All inputs of a frame are taken before any output of it is written: the buffers may alias.
    for (int c = 0; c < inputs; ++c) history_[c][writePos_] = in.channelBuffers32[c][n];
    size_t readPos = (writePos_ + ring - lag) % ring;
    for (int c = 0; c < out.numChannels; ++c)
      out.channelBuffers32[c][n] = float(gain * history_[std::min(c, inputs - 1)][readPos]);
    writePos_ = (writePos_ + 1) % ring;
  }
}

}  // namespace lmtest
