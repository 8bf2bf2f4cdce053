// Jobs on a few threads at once: each runs once, no more run at once than asked, and the
// caller hears of every end, counted in order, on its own thread.
#include "core/parallel_jobs.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lm {
namespace {

TEST(RunJobs, RunsEachJobOnceAndReportsEveryEndOnTheCallingThread) {
  struct Case {
    size_t count;
    unsigned threads;
  } cases[] = {{0, 4}, {1, 4}, {7, 1}, {7, 2}, {7, 4}, {3, 0}, {2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " jobs on " + std::to_string(c.threads) + " threads");
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<unsigned> running{0}, mostRunning{0};
    std::vector<size_t> reported;
    bool reportedElsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    runJobs(
        c.count, c.threads,
        [&](size_t index) {
          unsigned now = ++running;
          unsigned most = mostRunning;
          while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));  // so that jobs may overlap
          ++runs[index];
          --running;
        },
        [&](size_t done) {
          reported.push_back(done);
          reportedElsewhere |= std::this_thread::get_id() != caller;
        });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
    std::vector<size_t> expected(c.count);
    for (size_t i = 0; i < c.count; ++i) expected[i] = i + 1;
    EXPECT_EQ(reported, expected);
    EXPECT_FALSE(reportedElsewhere);
    EXPECT_LE(mostRunning, std::max(1u, c.threads));
  }
}

// The first two jobs wait for each other: with two threads they end, so they ran at once.
TEST(RunJobs, RunsJobsAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool metTheOther[2] = {false, false};
  runJobs(
      2, 2,
      [&](size_t index) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        metTheOther[index] = changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 2; });
      },
      {});
  EXPECT_TRUE(metTheOther[0] && metTheOther[1]);
}

TEST(RunJobs, OneThreadStartsTheJobsInIndexOrder) {
  std::vector<size_t> order;
  runJobs(5, 1, [&](size_t index) { order.push_back(index); }, {});
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(UsableCpus, CountsTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usableCpus(), unsigned(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace lm
