#pragma once
// Region names for tests, unique in this process and across the processes running at once,
// and the cut a broken producer or consumer can make to a region.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace lm::test {

inline std::string uniqueRegionName() {
  static std::atomic<int> serial{0};
  return "/lmfx-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// Truncates the region of this name to `size` bytes, under every mapping of it.
inline bool truncateRegion(const std::string& name, off_t size) {
  const int fd = shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) return false;
  const bool cut = ftruncate(fd, size) == 0;
  close(fd);
  return cut;
}

}  // namespace lm::test
