// Reclaiming the names killed producers of the FX link left: only regions and semaphores
// of the form "/lmfx-<pid>-<serial>", and only of processes that no longer exist.
#include "core/fx_region_reclaim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace lm {
namespace {

// The pid of a process that has ended and been reaped.
pid_t endedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

struct Name {
  std::string name;  // without the leading slash
  bool semaphore;
  bool stale;  // to be removed

  std::string file() const { return std::string("/dev/shm/") + (semaphore ? "sem." : "") + name; }
  void create() const {
    const std::string path = "/" + name;
    if (semaphore) {
      sem_t* created = sem_open(path.c_str(), O_CREAT, 0600, 0);
      ASSERT_NE(created, SEM_FAILED) << name;
      sem_close(created);
    } else {
      const int fd = shm_open(path.c_str(), O_CREAT | O_RDWR, 0600);
      ASSERT_GE(fd, 0) << name;
      close(fd);
    }
  }
  void remove() const { semaphore ? sem_unlink(("/" + name).c_str()) : shm_unlink(("/" + name).c_str()); }
};

TEST(FxRegionReclaim, RemovesOnlyTheNamesOfProducersThatNoLongerExist) {
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(getpid());
  const Name names[] = {
      {"lmfx-" + ended + "-1", false, true},
      {"lmfx-" + ended + "-1s", true, true},
      {"lmfx-" + ended + "-1r", true, true},  // a render region's reply semaphore
      {"lmfx-" + ended + "-27", false, true},
      {"lmfx-" + running + "-901", false, false},
      {"lmfx-" + running + "-901s", true, false},
      {"lmfx-" + running + "-901r", true, false},
      {"lmfx-test-" + ended + "-1", false, false},
      {"lmfx-" + ended + "-x", false, false},
      {"lmfx-" + ended, false, false},
      {"lmfx-" + ended + "-2", true, false},  // a semaphore's name ends in "s" or "r"
      {"lmfx-" + ended + "-2t", true, false},
  };
  for (const Name& n : names) n.create();
  EXPECT_GE(reclaimStaleFxNames(), 4u);
  for (const Name& n : names) {
    EXPECT_EQ(access(n.file().c_str(), F_OK) != 0, n.stale) << n.file();
    n.remove();
  }
}

}  // namespace
}  // namespace lm
