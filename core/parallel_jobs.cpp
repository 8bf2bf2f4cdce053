/*
 * Runs jobs on a small pool of threads that take indices from a shared counter under one mutex,
 * while the calling thread sleeps on a condition variable and reports each end through finished.
 */
#include "core/parallel_jobs.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace lm {

unsigned usableCpus() {
  cpu_set_t set;
  // With pid 0 the calling thread's affinity mask is read, which the pool's threads would inherit.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void runJobs(size_t count, unsigned threads, const std::function<void(size_t index)>& job,
             const std::function<void(size_t done)>& finished) {
  std::mutex mutex;
  std::condition_variable oneEnded;
  size_t next = 0;   // the next job to start
  size_t ended = 0;  // jobs that have ended
  auto work = [&] {
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(mutex);
        if (next == count) return;
        index = next++;
      }
      job(index);
      std::lock_guard lock(mutex);
      ++ended;
      oneEnded.notify_one();
    }
  };

  std::vector<std::thread> pool;
  // Counts 3 jobs with 8 threads gives 3 threads; count 0 starts none, and the reporting loop
  // below never waits.
  const size_t poolSize = std::min<size_t>(count, std::max(1u, threads));
  for (size_t i = 0; i < poolSize; ++i) pool.emplace_back(work);
  for (size_t reported = 0; reported < count;) {
    size_t endedNow;
    {
      std::unique_lock lock(mutex);
      // Several jobs can end between two wakes, so every end up to ended is reported.
      oneEnded.wait(lock, [&] { return ended > reported; });
      endedNow = ended;
    }
    for (; reported < endedNow; ++reported)
      if (finished) finished(reported + 1);
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace lm
