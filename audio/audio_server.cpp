#include "audio/audio_server.h"

#include <csignal>
#include <cstdlib>

#include "audio/audio_commands.h"
#include "audio/status_reporter.h"
#include "core/command_registry.h"
#include "core/frame_reader.h"
#include "core/output.h"

namespace lm {

void runAudioServer() {
  redirectStdout();
  // A closed output pipe must show up as a failed write (which ends the process), not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const auto server = std::make_unique<AudioServer>();
  CommandRegistry commands(CommandRegistry::IdZero::Unanswered);
  registerAudioCommands(commands, *server);
  startStatusThread(*server);

  FrameReader input(0);
  Frame frame;
  while (input.next(frame)) {
    if (frame.kind == kFrameJson)
      commands.answer(frame.id, frame.payload);
    else if (frame.id != 0)
      replyError(frame.id, "The audio engine takes JSON commands only");
  }
  std::lock_guard lock(server->statusMutex);
  server->device.close();
  server->link.destroy();
  _Exit(0);
}

}  // namespace lm
