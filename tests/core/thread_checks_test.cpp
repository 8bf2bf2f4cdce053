// The thread checks behind the entry points' thread tags stop a call made on the wrong thread.
#include "core/thread_checks.h"

#include <gtest/gtest.h>

#include <thread>

namespace lm {
namespace {

TEST(ThreadChecksDeathTest, MainThreadOnlyCallsStopOffTheMainThread) {
  EXPECT_TRUE(isUiThread());  // gtest runs the tests on the thread that entered the process
  requireMainThread("here");
  EXPECT_DEATH(std::thread([] { requireMainThread("watchFd"); }).join(), "watchFd: called off the main thread");
}

TEST(ThreadChecksDeathTest, WaitingCallsStopInsideAnAudioThreadScope) {
  requireNotAudioThread("outside");
  EXPECT_DEATH(
      {
        AudioThreadScope audio;
        requireNotAudioThread("prepare");
      },
      "prepare: called on an audio thread");
  {
    AudioThreadScope outer;
    { AudioThreadScope nested; }
    EXPECT_DEATH(requireNotAudioThread("reset"), "reset: called on an audio thread");  // still inside outer
  }
  requireNotAudioThread("after");
}

}  // namespace
}  // namespace lm
