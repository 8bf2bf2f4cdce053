#include "link/realtime_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace lm {
namespace {

// Below the priorities audio servers and the kernel's own threads take (JACK and PipeWire use
// 80 to 88), above anything ordinary.
constexpr int kRealtimePriority = 70;

void reportOnce(const char* what) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) std::fprintf(stderr, "FX link: %s\n", what);
}

}  // namespace

bool promoteAudioThread(double periodSeconds) {
  (void)periodSeconds;  // SCHED_FIFO has no period; the priority alone decides
  sched_param param{};
  param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_FIFO));
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
    reportOnce("realtime scheduling (SCHED_FIFO)");
    return true;
  }
  // Not allowed (no CAP_SYS_NICE, no rtprio limit): the best ordinary priority the limits allow.
  const pid_t thread = pid_t(syscall(SYS_gettid));
  for (int nice = -20; nice <= 0; ++nice) {
    if (setpriority(PRIO_PROCESS, id_t(thread), nice) == 0) break;
  }
  reportOnce("realtime scheduling refused; running at the highest ordinary priority allowed");
  return false;
}

}  // namespace lm
