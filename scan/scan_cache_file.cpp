/*
 * Chooses the scan cache's path from the environment. LM_SCAN_CACHE set to "0" turns the cache
 * off; a relative XDG_CACHE_HOME is ignored in favour of HOME's .cache.
 */
#include "scan/scan_cache_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lm {

std::string scanCacheFile() {
  namespace fs = std::filesystem;
  const char* switched = std::getenv("LM_SCAN_CACHE");
  if (switched && std::strcmp(switched, "0") == 0) return "";
  fs::path folder;
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cacheHome && fs::path(cacheHome).is_absolute())
    folder = cacheHome;
  else if (home && *home)
    folder = fs::path(home) / ".cache";
  else
    return "";
  return (folder / "lm-plugin-host" / "scan-cache.json").string();
}

}  // namespace lm
