#pragma once
// Waiting for something another thread or process brings about, without timing assertions:
// polls until the condition holds, giving up only after a generous limit (busy machines).

#include <chrono>
#include <thread>

namespace lm::test {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace lm::test
