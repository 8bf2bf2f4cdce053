#include "audio/audio_server.h"

#include <csignal>
#include <cstdlib>
#include <mutex>

#include "audio/audio_commands.h"
#include "audio/audio_state.h"
#include "audio/fx_link.h"
#include "audio/output_capture.h"
#include "audio/output_device.h"
#include "audio/status_reporter.h"
#include "core/command_registry.h"
#include "core/frame_reader.h"
#include "core/output.h"

namespace lm {

void runAudioServer() {
  redirectStdout();
  // A closed output pipe must show up as a failed write (which ends the process), not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  static CommandRegistry commands(CommandRegistry::IdZero::Unanswered);
  registerAudioCommands(commands);
  startOutputCapture();
  startStatusThread();

  FrameReader input(0);
  Frame frame;
  while (input.next(frame)) {
    if (frame.kind == kFrameJson)
      commands.answer(frame.id, frame.payload);
    else if (frame.id != 0)
      replyError(frame.id, "The audio engine takes JSON commands only");
  }
  std::lock_guard lock(gStatusMutex);
  closeDevice();
  destroyFxLink();
  _Exit(0);
}

}  // namespace lm
