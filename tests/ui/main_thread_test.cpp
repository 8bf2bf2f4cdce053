// The main-thread loop as the server runs it: the loop owns the process's main thread and the
// tests run on another thread, as the server thread does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/tests_beside_main_loop.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

using namespace std::chrono_literals;

TEST(MainThread, RunOnUiRunsOnTheMainThreadAndWaits) {
  ASSERT_FALSE(isUiThread());
  bool ranOnUi = false;
  runOnUi([&] {
    std::this_thread::sleep_for(20ms);  // the caller must still be waiting afterwards
    ranOnUi = isUiThread();
  });
  EXPECT_TRUE(ranOnUi);
}

TEST(MainThread, RunOnUiFromTheMainThreadRunsInlineWithoutDeadlock) {
  std::vector<int> order;
  runOnUi([&] {
    order.push_back(1);
    runOnUi([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThread, RunOnUiFailures) {
  EXPECT_THROW(runOnUi(std::function<void()>()), std::bad_function_call);
  EXPECT_THROW(runOnUi([] { throw std::runtime_error("plugin threw"); }), std::runtime_error);
  bool loopAlive = false;
  runOnUi([&] { loopAlive = true; });
  EXPECT_TRUE(loopAlive);
}

TEST(MainThread, PostToUiQueuesInOrderWithoutWaiting) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::vector<int> order;
  std::promise<void> done;
  postToUi([released] { released.wait(); });  // holds the loop until the posts are queued
  for (int i = 0; i < 5; ++i) postToUi([&order, i] { order.push_back(i); });
  postToUi([&] { done.set_value(); });
  release.set_value();  // reaching here proves postToUi did not wait
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainThread, PostToUiOnTheMainThreadRunsLater) {
  std::vector<int> order;
  std::promise<void> done;
  runOnUi([&] {
    postToUi([&] {
      order.push_back(2);
      done.set_value();
    });
    order.push_back(1);
  });
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainThread, FdWatchRunsWhenReadable) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::promise<char> got;
  WatchId watch = 0;
  runOnUi([&] {
    watch = watchFd(fds[0], [&] {
      char c = 0;
      bool readOnUi = read(fds[0], &c, 1) == 1 && isUiThread();
      unwatchFd(watch);  // removing itself from inside the handler is allowed
      // Last: once it is set, the test returns and its locals, watch included, are gone.
      if (readOnUi) got.set_value(c);
    });
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(got.get_future().get(), 'x');
  close(fds[0]);
  close(fds[1]);
}

TEST(MainThread, TimerTicksUntilRemoved) {
  std::atomic<int> ticks{0};
  std::promise<void> third;
  WatchId timer = 0;
  runOnUi([&] {
    timer = addTimer(5ms, [&] {
      if (++ticks == 3) {
        removeTimer(timer);
        third.set_value();
      }
    });
  });
  third.get_future().wait();
  std::this_thread::sleep_for(30ms);
  runOnUi([] {});  // a full loop pass after the removal
  EXPECT_EQ(ticks.load(), 3);
}

}  // namespace
}  // namespace lm

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  lm::test::runTestsBesideTheMainLoop();
}
