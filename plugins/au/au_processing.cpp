// The audio path of an AUInstance: everything here runs on the audio thread, on the buffers
// prepare made, and allocates nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugins/au/au_instance.h"

namespace lm {
namespace {

// The largest position kept: converting a larger one to 64 bits would be undefined.
constexpr double kLastTimelinePosition = 9.0e18;
// kAudioUnitErr_TooManyFramesToProcess
constexpr int32_t kTooManyFramesToProcess = -10874;

}  // namespace

void AUInstance::process(float* const* planes, uint32_t frames, double timelinePos) {
  if (frames == 0 || !prepared_ || frames > maxFrames_) return;
  const size_t bytes = size_t(frames) * sizeof(float);
  if (!inOrder_.empty()) {
    for (size_t i = 0; i < inOrder_.size(); ++i) std::memcpy(inputBuffers_[inOrder_[i]].data(), planes[i], bytes);
  } else {
    // A mono plane feeds both inputs of a stereo configuration.
    for (uint32_t i = 0; i < processIn_; ++i)
      std::memcpy(inputBuffers_[i].data(), planes[std::min(i, inChannels_ - 1)], bytes);
  }
  for (uint32_t k = 0; k < processOut_; ++k) outputList_[k] = AUChannelBuffer{uint32_t(bytes), outputBuffers_[k].data()};

  AUTimeStamp timeStamp{double(position_), kTimeStampSampleTimeValid};
  if (timelinePos >= 0) {
    timeStamp.sampleTime = timelinePos;
    position_ = int64_t(std::min(timelinePos, kLastTimelinePosition));
  }
  const int32_t result = unit_->render(timeStamp, frames, outputList_, pullInput_);
  position_ += frames;
  if (result != 0) {
    if (renderErrors_++ == 0) std::fprintf(stderr, "[au] %s render error %d\n", name_.c_str(), result);
    return;  // the block passes through dry
  }

  const bool reordered = convert_ || !inOrder_.empty();
  const uint32_t written = outChannels();
  for (uint32_t i = 0; i < written; ++i) {
    const size_t unitChannel = reordered && i < outOrder_.size() ? size_t(outOrder_[i]) : i;
    // The unit may have pointed the buffer at its own memory.
    if (const float* data = outputList_[unitChannel].data) std::memcpy(planes[i], data, bytes);
  }
}

int32_t AUInstance::pullInput(uint32_t frames, std::span<AUChannelBuffer> buffers) {
  if (frames > maxFrames_) return kTooManyFramesToProcess;  // more than the input buffers hold
  const size_t bytes = size_t(frames) * sizeof(float);
  for (size_t i = 0; i < buffers.size(); ++i) {
    float* input = inputBuffers_[std::min(i, size_t(processIn_) - 1)].data();
    if (buffers[i].data)
      std::memcpy(buffers[i].data, input, bytes);
    else
      buffers[i].data = input;
    buffers[i].byteSize = uint32_t(bytes);
  }
  return 0;
}

}  // namespace lm
