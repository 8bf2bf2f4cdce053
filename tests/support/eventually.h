#pragma once
// Waiting in tests for what another thread or process brings about, without timing it: the
// condition is polled every millisecond for up to ten seconds.

#include <chrono>
#include <functional>
#include <thread>

namespace lm::test {

inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

}  // namespace lm::test
