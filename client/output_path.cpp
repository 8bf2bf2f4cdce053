/*
 * Tests writability by opening the path without truncating it, then deletes the file only when
 * this test created it.
 */
#include "client/output_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lm {

bool canOpenForWriting(const std::string& path, std::string& error) {
  // Checked first, because the open below creates the file.
  const bool existed = access(path.c_str(), F_OK) == 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (!existed) unlink(path.c_str());
  return true;
}

}  // namespace lm
