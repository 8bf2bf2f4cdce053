#pragma once
// The scan tests' common ground: the real executable pointed at the probe modules through a
// temporary HOME whose ~/.vst3 (and ~/.lv2) the tests fill, with its scan cache in that HOME
// too, and what a scan printed.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "core/json.h"

namespace lm::test {

namespace fs = std::filesystem;

// Long enough for any real module to load on a busy machine (ZamVerb alone takes 2 s on a
// quiet one), short enough for the hanging one.
constexpr const char* kShortTimeoutMs = "10000";
constexpr int kRunLimitMs = 120000;
// How long a test waits for something that should happen at once before it calls it a hang.
constexpr auto kHangGuard = std::chrono::seconds(5);

// Pids of the live processes (zombies excluded) whose command line mentions text.
inline std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string args{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    if (args.find(text) == std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat{std::istreambuf_iterator<char>(statFile), std::istreambuf_iterator<char>()};
    size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || stat.compare(nameEnd + 2, 1, "Z") == 0) continue;
    found.push_back(pid_t(std::stoi(name)));
  }
  return found;
}

// Waits until the condition holds, at most kHangGuard; whether it held.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct HostRun {
  bool ok = false;
  std::string out;
  std::string err;
};

// A temporary HOME with an empty ~/.vst3 that tests fill with the probes they need.
class ScanHome : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit noCores{0, 0};
    setrlimit(RLIMIT_CORE, &noCores);  // the crashing probe must not leave core files behind
    char pattern[] = "/tmp/lm-scan-home-XXXXXX";
    home = mkdtemp(pattern);
    fs::create_directory(home / ".vst3");
    // The LV2 path is the default one, which starts in this HOME.
    unsetenv("LV2_PATH");
    environment = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string()};
  }

  // What a failed test left running ends here, so that it does not outlive the test.
  void TearDown() override {
    for (pid_t pid : processesMentioning(home.string())) kill(pid, SIGKILL);
    fs::remove_all(home);
  }

  void install(std::initializer_list<const char*> probes) const {
    for (const char* name : probes)
      fs::create_directory_symlink(fs::path(LM_SCAN_PROBE_DIR) / (std::string(name) + ".vst3"), modulePath(name));
  }

  std::string modulePath(const char* name) const { return (home / ".vst3" / (std::string(name) + ".vst3")).string(); }

  // ~/.vst3/self.vst3, a link to itself: no status can be read through it.
  std::string selfLink() const {
    const fs::path link = home / ".vst3" / "self.vst3";
    if (!fs::is_symlink(link)) fs::create_symlink("self.vst3", link);
    return link.string();
  }

  // The host under env(1), which replaces HOME rather than adding a second one. The short load
  // limit comes first, so that a test's own environment can lift it.
  std::vector<std::string> hostCommand(const std::vector<std::string>& args) const {
    std::vector<std::string> command{std::string("LM_SCAN_TIMEOUT_MS=") + kShortTimeoutMs};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(LM_HOST_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  HostRun runHost(const std::vector<std::string>& args, int limitMs = kRunLimitMs) const {
    HostRun run;
    run.ok = runProgram("/usr/bin/env", hostCommand(args), limitMs, run.out, run.err);
    return run;
  }

  fs::path home;
  // What the host runs with: this HOME, and a scan cache of its own in it (never the user's).
  std::vector<std::string> environment;
};

// What one full scan printed.
struct ScanOutput {
  Json result;
  std::vector<std::string> progressLines;

  explicit ScanOutput(const HostRun& run) {
    std::string parseError;
    result = Json::parse(run.out, parseError);
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("PROGRESS ")) progressLines.push_back(line);
  }

  std::vector<Json> pluginsOf(const std::string& path) const {
    std::vector<Json> found;
    for (const Json& entry : result["plugins"].array())
      if (entry["id"].str().starts_with("vst3:" + path + "|")) found.push_back(entry);
    return found;
  }

  // The entry of this id; Null when none is listed.
  Json pluginWithId(const std::string& id) const {
    for (const Json& entry : result["plugins"].array())
      if (entry["id"].str() == id) return entry;
    return kNull;
  }

  std::string failureOf(const std::string& path) const {
    for (const Json& entry : result["failed"].array())
      if (entry["path"].str() == path) return entry["error"].str();
    return "";
  }
};

}  // namespace lm::test
