#pragma once
// Test hook: with LM_AUDIO_CAPTURE set to a file path, the audio output server writes to that
// file every frame its callback produces for a stream, as raw 32-bit floats of the device's
// channels (the silence around and between streams left out), so that a test on the null
// backend can compare what was played with what it expects. The callback only copies into a
// lock-free ring; a thread of its own writes the file. Unset, it costs the callback one
// branch.

#include <cstddef>

namespace lm {

// [frame loop, before any device opens] Opens the file and starts its writer when the
// variable is set.
void startOutputCapture();

// [audio thread] Hands samples to the writer. What does not fit in its ring (about 40 s of
// stereo) is lost, and the writer says so on standard error.
void captureOutput(const float* samples, size_t count);

}  // namespace lm
