#include "core/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace lm {
namespace {

// What a shell script makes of a one-shot run.
struct RunCase {
  const char* name;
  const char* script;
  int timeoutMs;
  bool ok;
  std::string expectedOut;
  std::string expectedErr;
};

// "1\n2\n...\n3000\n": long enough that only its end may be reported.
std::string countingLines() {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += std::to_string(i) + "\n";
  return text;
}

std::string lastBytes(const std::string& text, size_t count) { return text.substr(text.size() - count); }

TEST(RunProgram, JudgesHowTheChildEnded) {
  const std::string counted = countingLines();
  const std::string countedTrimmed = counted.substr(0, counted.size() - 1);
  const RunCase cases[] = {
      {"success", "printf '[]\\n'; echo diagnostics >&2", 5000, true, "[]\n", "diagnostics\n"},
      {"long error tail", "seq 1 3000 >&2; printf '\\r\\n\\n' >&2; exit 1", 5000, false, "",
       lastBytes(countedTrimmed, 300)},
      {"only line breaks", "printf '\\n' >&2; exit 3", 5000, false, "", "failed to load"},
      {"silent failure", "exit 4", 5000, false, "", "failed to load"},
      {"crash", "kill -SEGV $$", 5000, false, "", "crashed while loading (signal 11)"},
      {"hang", "exec sleep 30", 200, false, "", "timed out while loading"},
      {"hang with closed output", "exec sleep 30 >&- 2>&-", 200, false, "", "timed out while loading"},
      // The background sleep holds both pipes open; the run ends with the shell, and so does it.
      {"a process left behind", "sleep 30 & echo started", 20000, true, "started\n", ""},
      {"output past its bound", "yes | head -c 67108864", 20000, false, "", "too much output while loading"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(runProgram("/bin/sh", {"-c", c.script}, c.timeoutMs, out, err), c.ok);
    EXPECT_TRUE(out == c.expectedOut) << out.size() << " bytes: " << out.substr(0, 100);
    EXPECT_EQ(err, c.expectedErr);
  }
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  std::string out, err;
  EXPECT_FALSE(runProgram("/nonexistent/program", {}, 1000, out, err));
  EXPECT_EQ(err, "Could not start /nonexistent/program: No such file or directory");
}

TEST(RunProgram, GivesTheChildNoInput) {
  std::string out, err;
  EXPECT_TRUE(runProgram("/bin/cat", {}, 5000, out, err)) << err;
  EXPECT_EQ(out, "");
}

TEST(RunProgram, ChildInheritsNoOtherDescriptor) {
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // not close-on-exec, as gOut once was
  const std::string probe = "for fd in " + std::to_string(leaked[0]) + " " + std::to_string(leaked[1]) +
                            "; do [ -e /proc/self/fd/$fd ] && echo open $fd; done; true";
  std::string out, err;
  EXPECT_TRUE(runProgram("/bin/sh", {"-c", probe}, 5000, out, err)) << err;
  EXPECT_EQ(out, "");
  close(leaked[0]);
  close(leaked[1]);
}

std::unique_ptr<ChildProcess> spawnShell(const std::string& script) {
  std::string err;
  auto child = ChildProcess::spawn({"/bin/sh", "-c", script}, err);
  EXPECT_TRUE(child) << err;
  return child;
}

std::string readAllOut(ChildProcess& child) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = child.readOut(buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

TEST(ChildProcess, ReadsOutputAndExitStatus) {
  auto child = spawnShell("printf hello; exit 7");
  EXPECT_EQ(readAllOut(*child), "hello");
  EXPECT_EQ(child->wait(), 7);
}

TEST(ChildProcess, RefusesWhatCannotStart) {
  std::string err;
  EXPECT_FALSE(ChildProcess::spawn({}, err));
  EXPECT_EQ(err, "No program to run");
  EXPECT_FALSE(ChildProcess::spawn({"/nonexistent/program"}, err));
  EXPECT_EQ(err, "Could not start /nonexistent/program: No such file or directory");
}

TEST(ChildProcess, WaitAfterKillReportsTheSignalEveryTime) {
  auto child = spawnShell("exec sleep 30");
  child->kill();
  EXPECT_EQ(child->wait(), -9);
  EXPECT_EQ(child->wait(), -9);
  child->kill();  // after reaping: no signal to a pid that may belong to someone else
}

TEST(ChildProcess, KillFromAnotherThreadEndsABlockedWait) {
  auto child = spawnShell("exec sleep 30");
  int code = 0;
  std::thread waiter([&] { code = child->wait(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  child->kill();
  waiter.join();
  EXPECT_EQ(code, -9);
}

TEST(ChildProcess, KeepsTheLast4096BytesOfStandardError) {
  // 4996 bytes of digits, then "END": the reader has everything once the tail ends in "END".
  auto child = spawnShell("i=0; while [ $i -lt 1249 ]; do printf %04d $i >&2; i=$((i+1)); done; printf END >&2");
  std::string expected;
  for (int i = 0; i < 1249; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", i);
    expected += digits;
  }
  expected = lastBytes(expected + "END", 4096);
  EXPECT_EQ(child->wait(), 0);
  std::string tail;
  for (int attempt = 0; attempt < 500 && !(tail = child->stderrTail()).ends_with("END"); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(tail, expected);
}

// True while the process runs (a zombie has ended).
bool running(pid_t pid) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat{std::istreambuf_iterator<char>(statFile), std::istreambuf_iterator<char>()};
  size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.compare(nameEnd + 2, 1, "Z") != 0;
}

TEST(ChildProcess, WhatTheChildStartedEndsWithIt) {
  auto child = spawnShell("sleep 30 & echo $!; exit 3");
  std::string printed;
  char c;
  while (child->readOut(&c, 1) == 1 && c != '\n') printed += c;
  const pid_t sleeper = pid_t(std::stoi(printed));
  EXPECT_EQ(child->wait(), 3);
  bool ended = false;
  for (int attempt = 0; attempt < 500 && !(ended = !running(sleeper)); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended);
  kill(sleeper, SIGKILL);  // a failed test must not wait for it in the destructor
}

// A process that left the child's group is out of the kill's reach and holds both pipes
// open: reading ends with the child all the same, and so does its destruction.
TEST(ChildProcess, AProcessThatLeftTheGroupHoldsNoReadOpen) {
  auto child = spawnShell("setsid sleep 1000 & echo $!");
  std::string printed;
  char c;
  while (child->readOut(&c, 1) == 1 && c != '\n') printed += c;
  ASSERT_FALSE(printed.empty());
  const pid_t escaped = pid_t(std::stoi(printed));
  auto rest = std::async(std::launch::async, [&] { return readAllOut(*child); });
  // Only a guard: it has no reason to wait at all.
  const bool ended = rest.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  kill(escaped, SIGKILL);
  EXPECT_TRUE(ended) << "the read waited for the process that left the group";
  EXPECT_EQ(rest.get(), "");
  EXPECT_EQ(child->wait(), 0);
}

TEST(ChildProcess, DestructionKillsARunningChild) {
  auto child = spawnShell("exec sleep 30");
  child.reset();  // returns only once the child is reaped and the reader has ended
  SUCCEED();
}

}  // namespace
}  // namespace lm
