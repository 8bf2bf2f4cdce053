#pragma once
// A program run on a pseudo-terminal, as a person at a terminal starts it.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace lm::test {

// Runs args[0] (a path) with args on a new pseudo-terminal to its end and returns everything
// it showed there (the terminal turns each line feed into "\r\n"); status gets its wait status.
inline std::string runOnTerminal(std::vector<std::string> args, int& status) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  ssize_t n;
  while ((n = read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) shown.append(buffer, size_t(n));
  close(terminal);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return shown;
}

}  // namespace lm::test
