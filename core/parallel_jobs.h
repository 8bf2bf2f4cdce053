#pragma once
// Independent jobs run a few at a time on threads of their own, their ends reported back on
// the thread that asked for them: what a scan needs to load several plugin modules in
// children at once while it keeps its progress and its results in one place.

#include <cstddef>
#include <functional>

namespace lm {

// [any thread] The CPUs this process may run on (its affinity mask; the hardware's count when
// the mask cannot be read), at least 1.
unsigned usableCpus();

// [any thread] Runs job(0) to job(count - 1) on up to `threads` threads (at least one, never
// more than count), starting the jobs in index order, and returns when all have ended. Each
// time one more job has ended, finished(done) runs on the calling thread, done counting from 1
// to count, whichever job it was (finished may be empty). job runs on the pool's threads,
// several at once: what jobs share they must guard themselves (writing only their own slot of
// a vector needs no guard). Jobs must not throw. A child process a job starts must end within
// the job: the pool's threads end when the jobs do (see core/spawn.h).
void runJobs(size_t count, unsigned threads, const std::function<void(size_t index)>& job,
             const std::function<void(size_t done)>& finished);

}  // namespace lm
