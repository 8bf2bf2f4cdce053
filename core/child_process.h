#pragma once
// Child processes: external programs whose output is read as it arrives (ChildProcess), and
// one-shot runs with a time limit whose outcome is judged afterwards (runSelf, runProgram).
// Children start with /dev/null as standard input and inherit none of our descriptors apart
// from their output pipes (see spawnChild), so a child can neither read the server's frame
// stream nor keep it open after the server ends; they die with the thread that started them.
// Each leads a process group of its own: whatever it starts is killed when it ends or is
// killed, so nothing it started can hold its pipes open or outlive it. A process that leaves
// the group (setsid) escapes that; reads of the pipes then end with the child regardless.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace lm {

class ChildProcess {
 public:
  // Kills the child if it has not been reaped, reaps it and stops the error-stream reader.
  virtual ~ChildProcess() = default;

  // One read of the child's standard output: the byte count, 0 at its end or, once the child
  // has ended (a kill included), when it holds nothing more, negative on error. A process the
  // child started and that holds the pipe open cannot keep it waiting.
  virtual ssize_t readOut(void* buffer, size_t size) = 0;
  // SIGKILL to the child's group, unless the child has already been reaped.
  virtual void kill() = 0;
  // Reaps the child (blocking): its exit status, minus the signal that killed it, or -1 when
  // it stopped. Later calls return the same value.
  virtual int wait() = 0;
  // The last 4096 bytes (at most) the child has written to its standard error so far.
  virtual std::string stderrTail() = 0;

  // Starts argv[0] (a path) with argv; null with err set when it cannot be started.
  static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, std::string& err);
};

// The most standard output a one-shot run may print. A module's listing is a JSON array of
// entries of about 300 bytes: 4 MiB is more than ten thousand, over ten times what the
// largest shell modules hold, and sixteen such listings still fit in one 64 MiB reply frame.
constexpr size_t kMaxRunOutputBytes = 4 << 20;

// Runs program with args, collecting its standard output in out and the last 64 KiB of its
// standard error in err until it ends (not until its pipes close), and kills it once
// timeoutMs have passed or once its output passes kMaxRunOutputBytes. True only when it exits
// with status 0; otherwise err holds the reason: "timed out while loading", "too much output
// while loading", "crashed while loading (signal N)", or the last 300 bytes of what it wrote
// to standard error ("failed to load" when it wrote nothing). Any thread.
bool runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                std::string& out, std::string& err);

// How a run of this executable ended. kNotStarted is a failure of ours, not of what the run
// was for: the executable's path is unknown ("cannot locate lm-plugin-host"), or no child
// could be made ("pipe failed", "Could not start ...").
enum class RunResult { kSucceeded, kFailed, kNotStarted };

// runProgram on this executable, with err as runProgram sets it. Any thread.
RunResult runSelf(const std::vector<std::string>& args, int timeoutMs, std::string& out, std::string& err);

}  // namespace lm
