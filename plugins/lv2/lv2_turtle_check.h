#pragma once
// Whether an LV2 metadata file parses, and if not why: read the way lilv reads it (serd into a
// sord model), so that the reason is the one lilv meets. lilv itself only prints its parsers'
// errors, so the scan reads a file here first and hands lilv only files that parse.

#include <string>

namespace lm {

enum class TurtleCheck {
  kParses,
  kBroken,      // the file does not parse; reason says where and why
  kUnreadable,  // the file cannot be opened or is not a regular file; reason says why
};

// [any thread] Reads the Turtle file at path (relative URIs resolved against its own URI); on
// a fault, reason is "<path>:<line>:<column>: <parser's message>" or the system's reason. Never
// waits for a FIFO's writer.
TurtleCheck checkTurtleFile(const std::string& path, std::string& reason);

}  // namespace lm
