#pragma once
// Test hook: with LM_AUDIO_CAPTURE set to a file path, the audio output server writes to that
// file every frame its callback produces for a stream, as raw 32-bit floats of the device's
// channels (the silence around and between streams left out), so that a test on the null
// backend can compare what was played with what it expects. The callback only copies into a
// lock-free ring; a thread of its own writes the file. Unset, it costs the callback one
// branch.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/spsc_ring.h"

namespace lm {

class OutputCapture {
 public:
  // [frame loop, before any device opens] Opens the file and starts its writer when the
  // variable is set; null otherwise, or when the file cannot be opened (said on standard
  // error). The writer runs for the rest of the process, so the capture must live as long.
  static std::unique_ptr<OutputCapture> fromEnvironment();

  // [audio thread] Hands samples to the writer. What does not fit in its ring (about 40 s of
  // stereo) is lost, and the writer says so on standard error.
  void capture(const float* samples, size_t count);

 private:
  OutputCapture();
  // [writer thread]
  [[noreturn]] void writeLoop(int fd);

  SpscRing ring_;  // callback to writer
  std::atomic<uint64_t> lostSamples_{0};
};

}  // namespace lm
