#include "core/spawn.h"

#include <spawn.h>

#include <cstring>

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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, spec.stdinFd, 0);
  posix_spawn_file_actions_adddup2(&actions, spec.stdoutFd, 1);
  posix_spawn_file_actions_adddup2(&actions, spec.stderrFd, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    err = "Could not start " + spec.argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

}  // namespace lm
