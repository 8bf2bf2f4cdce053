#pragma once
// The `audio` mode: the application's audio output server. It reads frames on standard
// input (JSON commands only, see audio_commands.h) and writes replies and the status
// thread's events to the private copy of standard output. Requests with id 0 get no reply.
// When the input ends the device is closed and the process ends with status 0.

namespace lm {

// [main thread] Never returns.
[[noreturn]] void runAudioServer();

}  // namespace lm
