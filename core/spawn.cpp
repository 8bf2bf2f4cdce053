#include "core/spawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/write_all.h"

extern char** environ;

namespace lm {
namespace {

// The environment: ours, less the entries that extra replaces, after extra.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  auto replaced = [&](const char* entry) {
    for (const std::string& e : extra) {
      size_t nameEnd = e.find('=');
      if (nameEnd != std::string::npos && std::strncmp(entry, e.c_str(), nameEnd + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> merged = extra;
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) merged.emplace_back(*e);
  return merged;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Tells the parent why the child could not become the program, and ends the child.
[[noreturn]] void failStart(int report, int error) {
  writeAll(report, &error, sizeof error);
  _exit(127);
}

// Runs in the forked child, and only async-signal-safe calls may happen here: another
// thread of the parent may have held a lock (the allocator's) at the fork.
[[noreturn]] void becomeProgram(const SpawnSpec& spec, char* const* args, char* const* env, pid_t parent,
                                int report) {
  if (spec.ownProcessGroup && setpgid(0, 0) != 0) failStart(report, errno);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent ended before the line above took effect
  // Every descriptor we place is first lifted above 2, so that placing one never overwrites
  // another that is still to be placed.
  report = fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) _exit(127);
  int streams[3] = {spec.stdinFd, spec.stdoutFd, spec.stderrFd};
  for (int& fd : streams)
    if ((fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) failStart(report, errno);
  for (int target = 0; target < 3; ++target)
    if (dup2(streams[target], target) < 0) failStart(report, errno);
  // Everything above 2 closes with the exec; the report pipe stays open until then.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) failStart(report, errno);
  execve(args[0], args, env);
  failStart(report, errno);
}

// The errno the child reported, or 0 once the program runs (the report pipe closed on exec).
int startError(int report) {
  int error = 0;
  ssize_t n;
  while ((n = read(report, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == ssize_t(sizeof error) ? error : 0;
}

}  // namespace

pid_t spawnChild(const SpawnSpec& spec, std::string& err) {
  if (spec.argv.empty()) {
    err = "No program to run";
    return -1;
  }
  std::vector<std::string> argStrings = spec.argv;
  std::vector<std::string> envStrings = mergedEnvironment(spec.environment);
  std::vector<char*> args = pointersTo(argStrings);
  std::vector<char*> env = pointersTo(envStrings);
  auto fail = [&](int error) {
    err = "Could not start " + spec.argv[0] + ": " + std::strerror(error);
    return pid_t(-1);
  };

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) becomeProgram(spec, args.data(), env.data(), parent, report[1]);
  const int forkError = errno;
  close(report[1]);
  int error = pid < 0 ? forkError : startError(report[0]);
  close(report[0]);
  if (pid < 0) return fail(error);
  if (error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(error);
  }
  return pid;
}

}  // namespace lm
