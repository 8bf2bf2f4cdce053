#include "core/write_all.h"

#include <cerrno>
#include <cstdint>

namespace lm {

bool writeAll(int fd, iovec* parts, int count) {
  for (;;) {
    // Empty parts need no call: writing nothing returns 0, which would read as a failure.
    for (; count > 0 && parts->iov_len == 0; ++parts) --count;
    if (count == 0) return true;
    ssize_t n = writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = size_t(n);
    for (; count > 0 && done >= parts->iov_len; ++parts, --count) done -= parts->iov_len;
    if (count > 0) {
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
}

bool writeAll(int fd, const void* data, size_t size) {
  iovec part{const_cast<void*>(data), size};
  return writeAll(fd, &part, 1);
}

}  // namespace lm
