#pragma once
// The system sound libraries miniaudio loads print their own errors straight to stderr: ALSA's
// prints a few dozen lines on a machine without a sound card before miniaudio moves on to the
// next backend. This program reports what matters in its own words instead.

namespace lm {

// [any thread] Stops the sound libraries' own error printing for the rest of the process; call
// before opening a miniaudio context. Later calls do nothing.
void silenceSoundLibraryErrors();

}  // namespace lm
