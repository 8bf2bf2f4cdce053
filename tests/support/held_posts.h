#pragma once
// Work the code under test hands to the main thread (in place of postToUi), held until the
// test runs it, so a test decides when the main thread gets to it.

#include <functional>
#include <vector>

namespace lm::test {

class HeldPosts {
 public:
  // What the code under test is given to post with.
  std::function<void(std::function<void()>)> post() {
    return [this](std::function<void()> fn) { held_.push_back(std::move(fn)); };
  }
  // Runs what was posted so far; what that posts waits for the next run.
  void run() {
    std::vector<std::function<void()>> batch = std::move(held_);
    held_.clear();
    for (auto& fn : batch) fn();
  }

 private:
  std::vector<std::function<void()>> held_;
};

}  // namespace lm::test
