#pragma once
// An X server of the tests' own: Xvfb on a display number it picks itself (-displayfd), one
// 1600x1000 screen, no window manager. It keeps its atoms when clients leave (-noreset), and
// ends with the thread that started it even when the test process ends with _Exit.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lm::test {

class Xvfb {
 public:
  static constexpr int kWidth = 1600;
  static constexpr int kHeight = 1000;

  // Where the tests skip when it is absent.
  static bool installed() { return access(kBinary, X_OK) == 0; }

  // display() is empty when the server could not be started.
  Xvfb() {
    int ready[2];
    if (!installed() || pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    const char* argv[] = {kBinary, "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          "-noreset", nullptr};
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(ready[1], 3);  // dup2 clears close-on-exec
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      execv(kBinary, const_cast<char**>(argv));
      _exit(127);
    }
    close(ready[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  static constexpr const char* kBinary = "/usr/bin/Xvfb";
  pid_t pid_ = -1;
  std::string display_;
};

// A test program's X server, started when the tests run (not when they are only listed) and
// named in DISPLAY for the program and the hosts it starts. It is never stopped before the
// program ends: a connection's end would stop a process still using it.
class XvfbEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!Xvfb::installed()) return;
    xvfb() = new Xvfb;
    setenv("DISPLAY", xvfb()->display().c_str(), 1);
  }

  // Null when the machine has no Xvfb or it did not start.
  static const Xvfb* server() { return xvfb() && !xvfb()->display().empty() ? xvfb() : nullptr; }

 private:
  static Xvfb*& xvfb() {
    static Xvfb* started = nullptr;
    return started;
  }
};

}  // namespace lm::test
