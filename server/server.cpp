#include "server/server.h"

#include <cstdlib>

#include "core/frame_reader.h"
#include "core/protocol.h"
#include "server/audio_blocks.h"
#include "core/output.h"

namespace lm {

void serve(const CommandRegistry& commands) {
  redirectStdout();
  FrameReader input(0);
  Frame frame;  // its payload buffer is reused by every frame
  while (input.next(frame)) {
    switch (frame.kind) {
      case kFrameJson:
        commands.answer(frame.id, frame.payload);
        break;
      case kFrameAudio:
        handleAudioBlock(frame.id, frame.payload);
        break;
      default:
        replyError(frame.id, "Unknown frame kind");
    }
  }
  // The application closed the pipe (or sent an oversize header): nobody is left to serve.
  _Exit(0);
}

}  // namespace lm
