/*
 * A single event loop, built on first use, that the main thread runs forever. Other threads queue
 * work under a mutex and wake the loop through a non-blocking pipe; fd watches and timers are
 * touched on the main thread only. Each pass runs the whole queue, then the due timers, then polls
 * the wake pipe and the watched fds until the next timer is due, and calls the handlers of ready
 * fds. runOnUi posts a task and blocks until it has finished, passing back any exception; postToUi
 * only posts.
 */
#include "ui/main_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lm {
namespace {

using Clock = std::chrono::steady_clock;

struct FdWatch {
  int fd;
  std::function<void()> onReadable;
};

struct Timer {
  std::chrono::milliseconds interval;
  Clock::time_point due;
  std::function<void()> onTick;
};

class MainLoop {
 public:
  MainLoop() {
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  }

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(std::move(fn));
    }
    // Woken after the lock is released; the byte makes poll return so the queue runs on the next
    // pass.
    wake();
  }

  WatchId watch(int fd, std::function<void()> onReadable) {
    // One counter serves both watches and timers, so their ids never collide, and it starts at 1,
    // so 0 is never handed out.
    WatchId id = nextId_++;
    watches_[id] = FdWatch{fd, std::move(onReadable)};
    return id;
  }
  void unwatch(WatchId id) { watches_.erase(id); }

  WatchId addTimer(std::chrono::milliseconds interval, std::function<void()> onTick) {
    WatchId id = nextId_++;
    // The first tick comes one interval after adding, not at once.
    timers_[id] = Timer{interval, Clock::now() + interval, std::move(onTick)};
    return id;
  }
  void removeTimer(WatchId id) { timers_.erase(id); }

  [[noreturn]] void run() {
    std::vector<pollfd> fds;
    std::vector<WatchId> fdOwners;
    for (;;) {
      runQueued();
      runDueTimers();

      // Slot 0 is the wake pipe, with owner 0 as a placeholder; the lists are rebuilt on each
      // pass, so watches added or removed by handlers count from the next poll.
      fds.assign(1, pollfd{wakePipe_[0], POLLIN, 0});
      fdOwners.assign(1, 0);
      for (const auto& [id, w] : watches_) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        fdOwners.push_back(id);
      }
      // On a timeout or a poll error (such as EINTR) the loop goes round again, which also runs
      // timers that came due.
      if (poll(fds.data(), fds.size(), msUntilNextTimer()) <= 0) continue;

      if (fds[0].revents) drainWakePipe();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // A handler may remove its own or another watch; look it up afresh.
        auto it = watches_.find(fdOwners[i]);
        if (it != watches_.end()) {
          // Copied so the callable outlives the map entry if the handler erases its own watch.
          auto handler = it->second.onReadable;
          handler();
        }
      }
    }
  }

 private:
  void wake() {
    char byte = 1;
    // The pipe is non-blocking, so a full pipe makes this write fail instead of stalling the
    // caller.
    [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);  // a full pipe already wakes
  }

  void drainWakePipe() {
    char buffer[256];
    // Read until empty so that one wake does not keep poll returning.
    while (read(wakePipe_[0], buffer, sizeof buffer) > 0) {
    }
  }

  void runQueued() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queueMutex_);
      // Run outside the lock: tasks may post again (those run on the next pass), and posters are
      // not held up meanwhile.
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
  }

  void runDueTimers() {
    auto now = Clock::now();
    std::vector<WatchId> due;
    for (const auto& [id, t] : timers_)
      if (t.due <= now) due.push_back(id);
    for (WatchId id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // removed by an earlier handler
      // Rescheduled from now, so late ticks do not pile up: a 5 ms timer that runs at 12 ms is
      // next due at 17 ms.
      it->second.due = now + it->second.interval;
      auto handler = it->second.onTick;
      handler();
    }
  }

  int msUntilNextTimer() const {
    if (timers_.empty()) return -1;
    auto next = Clock::time_point::max();
    for (const auto& [id, t] : timers_) next = std::min(next, t.due);
    // Rounded up so poll does not return just before the timer is due; 2.3 ms left gives 3, a past
    // due time gives 0.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(wait);
  }

  int wakePipe_[2];
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  // Touched on the main thread only.
  WatchId nextId_ = 1;
  std::map<WatchId, FdWatch> watches_;
  std::map<WatchId, Timer> timers_;
};

MainLoop& loop() {
  static MainLoop instance;
  return instance;
}

}  // namespace

void runOnUi(const std::function<void()>& fn) {
  LM_REQUIRE_NOT_AUDIO_THREAD();
  if (!fn) throw std::bad_function_call();
  // Inline on the main thread, since the loop cannot run a queued task while it is blocked waiting
  // for that task.
  if (isUiThread()) {
    fn();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr failure;
  };
  auto done = std::make_shared<Done>();
  // fn is captured by reference; this holds because the caller waits until the task has finished.
  loop().post([&fn, done] {
    std::exception_ptr failure;
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();  // handed to the waiting caller, not the loop
    }
    std::lock_guard lock(done->mutex);
    done->failure = failure;
    done->finished = true;
    done->cv.notify_one();
  });
  std::unique_lock lock(done->mutex);
  // The predicate covers a notify that comes before the wait and spurious wakeups.
  done->cv.wait(lock, [&] { return done->finished; });
  if (done->failure) std::rethrow_exception(done->failure);
}

// Always queued, even on the main thread: callers rely on it never running inline.
void postToUi(std::function<void()> fn) { loop().post(std::move(fn)); }

void runMainLoop() {
  LM_REQUIRE_MAIN_THREAD();
  loop().run();
}

WatchId watchFd(int fd, std::function<void()> onReadable) {
  LM_REQUIRE_MAIN_THREAD();
  return loop().watch(fd, std::move(onReadable));
}

void unwatchFd(WatchId id) {
  LM_REQUIRE_MAIN_THREAD();
  loop().unwatch(id);
}

WatchId addTimer(std::chrono::milliseconds interval, std::function<void()> onTick) {
  LM_REQUIRE_MAIN_THREAD();
  return loop().addTimer(interval, std::move(onTick));
}

void removeTimer(WatchId id) {
  LM_REQUIRE_MAIN_THREAD();
  loop().removeTimer(id);
}

}  // namespace lm
