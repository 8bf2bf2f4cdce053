#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/executable_path.h"
#include "core/spawn.h"

namespace lm {
namespace {

constexpr size_t kStderrTailBytes = 4096;
constexpr size_t kFailureTextBytes = 300;
// A one-shot run keeps more of its error stream: a successful run hands it to the caller as
// diagnostics (a whole scan's progress lines, for one).
constexpr size_t kRunErrorTailBytes = 64 * 1024;

// Appends data to tail and keeps only its last limit bytes.
void appendToTail(std::string& tail, const char* data, size_t size, size_t limit) {
  tail.append(data, size);
  if (tail.size() > limit) tail.erase(0, tail.size() - limit);
}

void closeFd(int& fd) {
  if (fd < 0) return;
  close(fd);
  fd = -1;
}

ssize_t readRetrying(int fd, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// One read of a pipe of the child's. Once the child has ended (its pidfd readable) it takes
// only what the pipe holds, 0 when nothing: a process the child started that left its group
// is out of reach of the kill, and could hold the pipe open for ever. Without a pidfd, a
// plain read.
ssize_t readWhileRunning(int fd, int endFd, void* buffer, size_t size) {
  if (endFd >= 0) {
    pollfd polled[2] = {{fd, POLLIN, 0}, {endFd, POLLIN, 0}};
    while (poll(polled, 2, -1) < 0 && errno == EINTR) {
    }
    if (polled[0].revents == 0 && polled[1].revents != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  const ssize_t n = readRetrying(fd, buffer, size);
  return n < 0 && errno == EAGAIN ? 0 : n;
}

// A started child with the read ends of its standard-output and standard-error pipes.
struct StartedChild {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

// The child gets /dev/null as its input and the write ends of two fresh pipes as its output
// and error; the read ends stay with us. It leads its own process group, so that processes
// it starts end with it (see endGroup).
bool startChild(const std::vector<std::string>& argv, StartedChild& child, std::string& err) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    err = "pipe failed";
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    err = "pipe failed";
    return false;
  }
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  child.pid = spawnChild({argv, {}, nullFd, outPipe[1], errPipe[1], true}, err);
  if (nullFd >= 0) close(nullFd);
  close(outPipe[1]);
  close(errPipe[1]);
  if (child.pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  child.outFd = outPipe[0];
  child.errFd = errPipe[0];
  return true;
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Blocks until the child has ended without reaping it: its pid stays reserved (a zombie), so
// a kill decided afterwards can never reach another process.
void awaitEnd(pid_t pid) {
  siginfo_t info;
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

// Kills the child's process group: the child and whatever it started that is still in it. Only
// while the child is unreaped, when its pid, and so the group's id, cannot belong to another.
void endGroup(pid_t pid) { kill(-pid, SIGKILL); }

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(const StartedChild& child)
      : pid(child.pid),
        outFd(child.outFd),
        endFd(int(syscall(SYS_pidfd_open, child.pid, 0))),
        errReader([this, fd = child.errFd] { readErrors(fd); }) {}

  ~PosixChild() override {
    kill();
    wait();
    errReader.join();
    closeFd(outFd);
    closeFd(endFd);
  }

  ssize_t readOut(void* buffer, size_t size) override { return readWhileRunning(outFd, endFd, buffer, size); }

  void kill() override {
    std::lock_guard lock(waitMutex);
    if (!reaped) endGroup(pid);
  }

  // The blocking part runs outside the lock so that kill() from another thread still works.
  // What the child started ends with it: it could hold the error pipe open for ever.
  int wait() override {
    {
      std::lock_guard lock(waitMutex);
      if (reaped) return exitCode;
    }
    awaitEnd(pid);
    std::lock_guard lock(waitMutex);
    if (!reaped) {
      endGroup(pid);
      exitCode = exitCodeOf(reap(pid));
      reaped = true;
    }
    return exitCode;
  }

  std::string stderrTail() override {
    std::lock_guard lock(tailMutex);
    return errTail;
  }

 private:
  void readErrors(int fd) {
    char chunk[1024];
    ssize_t n;
    while ((n = readWhileRunning(fd, endFd, chunk, sizeof chunk)) > 0) {
      std::lock_guard lock(tailMutex);
      appendToTail(errTail, chunk, size_t(n), kStderrTailBytes);
    }
    close(fd);
  }

  const pid_t pid;
  int outFd;
  int endFd;  // the child's pidfd, readable once it has ended; -1 without
  std::mutex tailMutex;
  std::mutex waitMutex;
  bool reaped = false;
  std::string errTail;
  int exitCode = 0;
  std::thread errReader;  // last: it starts once everything it touches exists
};

// What a one-shot run watches: its output and error pipes, and a pidfd that turns readable
// when it ends.
enum Watched { kOut, kErr, kEnd };

// What a one-shot run has read so far: its output up to kMaxRunOutputBytes, and the tail of
// its error stream.
struct RunOutput {
  std::string& out;
  std::string& err;
  bool tooMuch = false;

  // Takes what one read brought from the output or the error pipe.
  void take(int which, const char* data, size_t size) {
    if (which == kErr) {
      appendToTail(err, data, size, kRunErrorTailBytes);
    } else if (out.size() + size > kMaxRunOutputBytes) {
      tooMuch = true;
    } else {
      out.append(data, size);
    }
  }
};

// Takes what the pipe holds now, without waiting for more.
void takeWhatIsLeft(int fd, int which, RunOutput& output) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  ssize_t n;
  while (!output.tooMuch && (n = readRetrying(fd, buffer, sizeof buffer)) > 0) output.take(which, buffer, size_t(n));
}

enum class RunEnd { kEnded, kTimedOut, kTooMuchOutput };

// Reads both pipes until the child itself has ended (seen through a pidfd), then takes what is
// left in them without waiting for their ends: a process the child started may hold them
// open, and it is killed with the child's group. Without a pidfd, reads until both pipes
// close. At the deadline, or once the output passes its bound, the group is killed at once.
RunEnd collectOutput(const StartedChild& child, int timeoutMs, RunOutput& output) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fds[3] = {child.outFd, child.errFd, int(syscall(SYS_pidfd_open, child.pid, 0))};
  RunEnd end = RunEnd::kEnded;
  bool ended = false;
  while (!ended && (fds[kOut] >= 0 || fds[kErr] >= 0 || fds[kEnd] >= 0)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 1) {
      end = RunEnd::kTimedOut;
      break;
    }
    pollfd polled[3];
    int watched[3];
    nfds_t count = 0;
    for (int i : {kOut, kErr, kEnd}) {
      if (fds[i] < 0) continue;
      polled[count] = {fds[i], POLLIN, 0};
      watched[count++] = i;
    }
    int ready = poll(polled, count, int(left));
    if (ready == 0) continue;  // the deadline check above ends it
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = watched[k];
      if (i == kEnd) {
        ended = true;
        continue;
      }
      char buffer[65536];
      ssize_t n = readRetrying(fds[i], buffer, sizeof buffer);
      if (n <= 0)
        closeFd(fds[i]);
      else
        output.take(i, buffer, size_t(n));
    }
    if (output.tooMuch) break;
  }
  if (ended)
    for (int i : {kOut, kErr})
      if (fds[i] >= 0) takeWhatIsLeft(fds[i], i, output);
  if (output.tooMuch) end = RunEnd::kTooMuchOutput;
  if (ended || end != RunEnd::kEnded) endGroup(child.pid);
  for (int& fd : fds) closeFd(fd);
  return end;
}

// The end of what the child said, without trailing line breaks.
std::string failureText(const std::string& stderrText) {
  size_t end = stderrText.find_last_not_of("\r\n");
  if (end == std::string::npos) return "failed to load";
  size_t begin = end + 1 > kFailureTextBytes ? end + 1 - kFailureTextBytes : 0;
  return stderrText.substr(begin, end + 1 - begin);
}

// How a run of program ended, with out and err as runProgram fills them.
RunResult runJudged(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                    std::string& out, std::string& err) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  StartedChild child;
  if (!startChild(argv, child, err)) return RunResult::kNotStarted;
  RunOutput output{out, err};
  RunEnd end = collectOutput(child, timeoutMs, output);
  int status = reap(child.pid);

  if (end == RunEnd::kTimedOut) {
    err = "timed out while loading";
    return RunResult::kFailed;
  }
  if (end == RunEnd::kTooMuchOutput) {
    out.clear();
    err = "too much output while loading";
    return RunResult::kFailed;
  }
  if (WIFSIGNALED(status)) {
    err = "crashed while loading (signal " + std::to_string(WTERMSIG(status)) + ")";
    return RunResult::kFailed;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return RunResult::kSucceeded;
  err = failureText(err);
  return RunResult::kFailed;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, std::string& err) {
  StartedChild child;
  if (!startChild(argv, child, err)) return nullptr;
  return std::make_unique<PosixChild>(child);
}

bool runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                std::string& out, std::string& err) {
  return runJudged(program, args, timeoutMs, out, err) == RunResult::kSucceeded;
}

RunResult runSelf(const std::vector<std::string>& args, int timeoutMs, std::string& out, std::string& err) {
  std::string self = executablePath();
  if (self.empty()) {
    err = "cannot locate lm-plugin-host";
    return RunResult::kNotStarted;
  }
  return runJudged(self, args, timeoutMs, out, err);
}

}  // namespace lm
