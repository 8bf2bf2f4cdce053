#include "core/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace lm {
namespace {

// A few regions live at once in a process (one per link, a test's handful); a fixed table
// keeps the handler free of locks and allocation.
constexpr int kGuards = 64;

struct Guard {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};  // 0 while the guard is free or being set up
  std::atomic<size_t> size{0};
  std::atomic<bool> broken{false};
};

Guard gGuards[kGuards];
struct sigaction gPrevious {};
std::once_flag gInstalled;

// Hands a fault no guard claims to the handler that was installed before ours.
void chain(int signal, siginfo_t* info, void* context) {
  if (gPrevious.sa_flags & SA_SIGINFO) {
    gPrevious.sa_sigaction(signal, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
  } else {
    // Put the old disposition back: the access runs again, faults again and gets it.
    sigaction(SIGBUS, &gPrevious, nullptr);
  }
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Guard& guard : gGuards) {
    const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
    const size_t size = guard.size.load(std::memory_order_relaxed);
    if (begin == 0 || address < begin || address - begin >= size) continue;
    void* zeros = mmap(reinterpret_cast<void*>(begin), size, PROT_READ | PROT_WRITE,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros == MAP_FAILED) break;
    guard.broken.store(true, std::memory_order_release);
    errno = savedErrno;
    return;
  }
  chain(signal, info, context);
  errno = savedErrno;
}

void installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gPrevious);
}

}  // namespace

int guardMapping(void* begin, size_t size) {
  std::call_once(gInstalled, installHandler);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < kGuards; ++i) {
    Guard& guard = gGuards[i];
    if (guard.taken.exchange(true)) continue;
    guard.broken.store(false);
    guard.size.store((size + page - 1) / page * page);
    guard.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
    return i;
  }
  return -1;
}

bool mappingBroken(int guard) { return gGuards[guard].broken.load(std::memory_order_acquire); }

void unguardMapping(int guard) {
  gGuards[guard].begin.store(0, std::memory_order_release);
  gGuards[guard].taken.store(false);
}

}  // namespace lm
