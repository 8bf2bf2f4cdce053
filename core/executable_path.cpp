/*
 * Reads the /proc/self/exe link and resolves it, falling back to the link's own text when
 * resolving fails.
 */
#include "core/executable_path.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace lm {

std::string executablePath() {
  char link[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) return "";
  link[n] = 0;
  char resolved[PATH_MAX];
  return realpath(link, resolved) ? resolved : link;
}

}  // namespace lm
