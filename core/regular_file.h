#pragma once
// Reading files whose paths come from outside (a user's cache, a file named in a request) without
// being stalled or flooded by what is there instead: only a regular file is opened for reading;
// a FIFO, a device, a socket or a folder is refused before a read can block or run without end.

#include <cstddef>
#include <string>

namespace lm {

// [any thread] A read-only descriptor of the regular file at path (symbolic links followed), or
// -1 with error set ("<path> is not a regular file", or "Could not open <path>: <reason>").
// Opening never waits for a FIFO's writer.
int openRegularFile(const std::string& path, std::string& error);

// [any thread] The whole contents of the regular file at path when it holds at most maxBytes;
// false with error set otherwise, text then empty.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);

}  // namespace lm
