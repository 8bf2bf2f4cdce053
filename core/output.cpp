#include "core/output.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/protocol.h"
#include "core/write_all.h"

namespace lm {

int gOut = 1;

void redirectStdout() {
  gOut = fcntl(1, F_DUPFD_CLOEXEC, 0);
  dup2(2, 1);
}

void writeAllOut(const std::string& text) { writeAll(gOut, text.data(), text.size()); }

void reply(uint32_t id, const Json& value) {
  std::string text = value.dump();
  // The application's reader takes a frame over the limit for a broken stream, so a reply
  // that big would look like the server dying.
  if (text.size() > kMaxFramePayload) text = Json{{"error", "Reply too large"}}.dump();
  writeFrame(gOut, kFrameJson, id, text);
}

void replyError(uint32_t id, const std::string& message) { reply(id, Json{{"error", message}}); }

void emitEvent(const Json& value) { writeFrame(gOut, kFrameEvent, 0, value.dump()); }

}  // namespace lm
