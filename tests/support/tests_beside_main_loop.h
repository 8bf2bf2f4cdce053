#pragma once
// For test programs that need the main loop as the server runs it: the loop owns the main
// thread and the tests run on another, as the server thread does.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ui/main_thread.h"

namespace lm::test {

// Call from main after InitGoogleTest; ends the process with the tests' status.
[[noreturn]] inline void runTestsBesideTheMainLoop() {
  std::thread([] {
    int status = RUN_ALL_TESTS();
    std::fflush(nullptr);  // _Exit skips stdio's flush, and ctest reads the test list from a pipe
    _Exit(status);
  }).detach();
  runMainLoop();
}

}  // namespace lm::test
