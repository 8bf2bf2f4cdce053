/*
 * Builds the stamp from stat's size and nanosecond modification time; any stat failure reads as
 * "missing".
 */
#include "core/file_stamp.h"

#include <sys/stat.h>

namespace lm {

std::string fileStamp(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "missing";
  const long long modified = (long long)status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  return std::to_string(status.st_size) + " " + std::to_string(modified);
}

}  // namespace lm
