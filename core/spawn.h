#pragma once
// Starting a child process: the one place where this project forks and runs a program.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lm {

// How a child starts: its program (argv[0], a path) and arguments, extra "NAME=value"
// environment entries that replace inherited ones of the same name, and the descriptors of
// ours that become its standard input, output and error.
struct SpawnSpec {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
};

// Starts a child as spec says and returns its pid; -1 with err set ("No program to run", or
// "Could not start " + program + ": " + the system's reason) when it cannot start. The
// caller reaps it. Any thread.
pid_t spawnChild(const SpawnSpec& spec, std::string& err);

}  // namespace lm
