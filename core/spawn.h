#pragma once
// Starting a child process: the one place where this project forks and runs a program.
// A child inherits only the three descriptors it is given, so it can neither read nor hold
// open any pipe of ours (a frame stream whose end must reach the application when we end),
// and it is killed when the thread that started it ends, so that nothing we start outlives
// us. Start children from threads that live as long as the children should.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lm {

// How a child starts: its program (argv[0], a path) and arguments, extra "NAME=value"
// environment entries that replace inherited ones of the same name, the descriptors of ours
// that become its standard input, output and error, and whether it leads a process group of
// its own (whose id is its pid), so that whatever it starts can be ended together with it.
struct SpawnSpec {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  bool ownProcessGroup = false;
};

// Starts a child as spec says and returns its pid; -1 with err set ("No program to run", or
// "Could not start " + program + ": " + the system's reason) when it cannot start. The
// caller reaps it. Any thread.
pid_t spawnChild(const SpawnSpec& spec, std::string& err);

}  // namespace lm
