#pragma once
// Writing a whole buffer to a descriptor: partial writes continue where they stopped and a
// write interrupted by a signal is repeated. Any thread; async-signal-safe (a child between
// fork and exec may use it).

#include <sys/uio.h>

#include <cstddef>

namespace lm {

// False at the first write that fails (the peer is gone, or the descriptor is bad).
bool writeAll(int fd, const void* data, size_t size);

// The same for several pieces, sent with as few system calls as the descriptor allows. The
// pieces are advanced in place as they are written.
bool writeAll(int fd, iovec* parts, int count);

}  // namespace lm
