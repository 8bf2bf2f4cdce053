#pragma once
// Region names for tests, unique in this process and across the processes running at once.

#include <unistd.h>

#include <atomic>
#include <string>

namespace lm::test {

inline std::string uniqueRegionName() {
  static std::atomic<int> serial{0};
  return "/lmfx-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

}  // namespace lm::test
