#pragma once
// Where frames and command-line results go: a private duplicate of the standard output the
// process was started with. Descriptor 1 itself is pointed at standard error, so whatever
// plugins or libraries print can never reach the frame stream.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace lm {

extern int gOut;

// gOut = a close-on-exec duplicate of 1 (no child we start may hold the frame stream open),
// then dup2(2, 1).
void redirectStdout();

// Writes text to gOut, stopping quietly at the first write that fails.
void writeAllOut(const std::string& text);

// The plugin-host server's senders: kind 1 replies and kind 3 events on gOut.
void reply(uint32_t id, const Json& value);
void replyError(uint32_t id, const std::string& message);
void emitEvent(const Json& value);

}  // namespace lm
