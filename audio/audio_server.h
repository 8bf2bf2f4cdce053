#pragma once
// The `audio` mode: the application's audio output server. It reads frames on standard
// input (JSON commands only, see audio_commands.h) and writes replies and the status
// thread's events to the private copy of standard output. Requests with id 0 get no reply.
// When the input ends the device is closed and the process ends with status 0.
//
// The server's parts, owned by the mode's entry for the life of the process: the stream
// (audio/stream.h), the device that plays it (audio/server_device.h, which owns the callback's
// state), the FX link's region (audio/fx_link.h), the capture hook, and the mutex that
// serialises the commands changing the device, the stream or the region with the status
// thread's passes (audio/status_reporter.h). The callback never takes the mutex.

#include <memory>
#include <mutex>

#include "audio/fx_link.h"
#include "audio/output_capture.h"
#include "audio/server_device.h"
#include "audio/stream.h"

namespace lm {

struct AudioServer {
  std::mutex statusMutex;
  const std::unique_ptr<OutputCapture> capture = OutputCapture::fromEnvironment();
  Stream stream;
  FxLink link{[this] { stream.stop(); }};        // [statusMutex held]
  ServerDevice device{stream, capture.get()};  // [statusMutex held]
};

// [main thread] Never returns.
[[noreturn]] void runAudioServer();

}  // namespace lm
