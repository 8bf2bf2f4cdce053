#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lm {
namespace {

bool isRegular(const struct stat& status) { return S_ISREG(status.st_mode); }

}  // namespace

int openRegularFile(const std::string& path, std::string& error) {
  const std::string notRegular = path + " is not a regular file";
  // Looked at before opening too: opening some devices already does something.
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && !isRegular(status)) {
    error = notRegular;
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = "Could not open " + path + ": " + std::strerror(errno);
    return -1;
  }
  // The path may have been replaced between the look and the open.
  if (fstat(fd, &status) != 0 || !isRegular(status)) {
    close(fd);
    error = notRegular;
    return -1;
  }
  return fd;
}

bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
  text.clear();
  int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  const std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) + " bytes";
  struct stat status;
  bool ok = fstat(fd, &status) == 0 && size_t(status.st_size) <= maxBytes;
  if (!ok) error = tooLarge;
  // Read to the end rather than to the size seen: the file may grow meanwhile, but never past
  // the bound.
  char buffer[65536];
  while (ok) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "Could not read " + path + ": " + std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (text.size() + size_t(got) > maxBytes) {
      error = tooLarge;
      ok = false;
    } else {
      text.append(buffer, size_t(got));
    }
  }
  close(fd);
  if (!ok) text.clear();
  return ok;
}

}  // namespace lm
