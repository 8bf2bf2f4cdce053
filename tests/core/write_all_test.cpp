#include "core/write_all.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/output.h"

namespace lm {
namespace {

// Signals whose handler does not restart system calls, so a blocked write fails with EINTR
// or returns short, as it does under a debugger or a profiler's timer.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// The frame output is written while a signal keeps interrupting the blocked writer: every
// byte still arrives, in order.
TEST(WriteAll, FrameOutputSurvivesInterruptedWrites) {
  InterruptingSignal interrupting;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text(4 << 20, 0);
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);

  const int savedOut = gOut;
  gOut = fds[1];
  std::thread writer([&] {
    writeAllOut(text);
    close(fds[1]);
  });
  // The pipe fills at once; each signal meets the writer blocked in write.
  for (int i = 0; i < 20; ++i) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string received;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
  writer.join();
  gOut = savedOut;
  close(fds[0]);
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

// Nothing to write, alone or among parts with bytes, is a success, not a failed write.
TEST(WriteAll, EmptyPartsAreWrittenAsNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char head[] = "ab", tail[] = "cd";
  iovec parts[] = {{nullptr, 0}, {head, 2}, {nullptr, 0}, {tail, 2}, {nullptr, 0}};
  EXPECT_TRUE(writeAll(fds[1], nullptr, 0));
  EXPECT_TRUE(writeAll(fds[1], parts, 5));
  EXPECT_TRUE(writeAll(fds[1], parts, 0));
  close(fds[1]);
  char received[8] = {};
  EXPECT_EQ(read(fds[0], received, sizeof received), 4);
  EXPECT_STREQ(received, "abcd");
  close(fds[0]);
}

}  // namespace
}  // namespace lm
