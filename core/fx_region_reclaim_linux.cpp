// Stale FX link names on Linux, where POSIX shared memory lives in /dev/shm: a region
// under its own name without the slash, a semaphore under "sem." and its name.
#include <dirent.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "core/fx_region_reclaim.h"

namespace lm {
namespace {

constexpr const char* kShmFolder = "/dev/shm";
constexpr std::string_view kSemaphorePrefix = "sem.";

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The producer's pid in "lmfx-<pid>-<serial><suffix>"; 0 for any other name.
pid_t producerOf(std::string_view name, std::string_view suffix) {
  constexpr std::string_view kPrefix = "lmfx-";
  if (!name.starts_with(kPrefix) || !name.ends_with(suffix)) return 0;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - suffix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || !allDigits(name.substr(0, dash)) || !allDigits(name.substr(dash + 1))) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  return error == std::errc() ? pid : 0;
}

bool gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// The name as shm_unlink and sem_unlink take it.
std::string systemName(std::string_view name) {
  std::string path(1, '/');
  path.append(name);
  return path;
}

}  // namespace

size_t reclaimStaleFxNames() {
  DIR* folder = opendir(kShmFolder);
  if (!folder) return 0;
  size_t removed = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (gone(producerOf(name, ""))) {
      removed += shm_unlink(systemName(name).c_str()) == 0;
    } else if (name.starts_with(kSemaphorePrefix)) {
      const std::string_view semaphore = name.substr(kSemaphorePrefix.size());
      // "s" for every region, "r" for a render region's replies.
      if (gone(producerOf(semaphore, "s")) || gone(producerOf(semaphore, "r")))
        removed += sem_unlink(systemName(semaphore).c_str()) == 0;
    }
  }
  closedir(folder);
  return removed;
}

}  // namespace lm
