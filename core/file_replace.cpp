/*
 * Writes the new contents to a uniquely named temporary file beside the target, syncs it, renames
 * it over the target, then syncs the folder. Each failure removes the temporary file and reports
 * the failing step with errno's text.
 */
#include "core/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/write_all.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

bool failWith(const std::string& what, int code, std::string& error) {
  error = what + ": " + std::strerror(code);
  return false;
}

// Makes the rename itself durable: a folder's entries reach the disk when the folder is synced.
void syncFolder(const fs::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& contents, std::string& error) {
  const fs::path target(path);
  // A bare file name has an empty parent, so "." stands for the current folder.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return failWith("Could not create " + folder.string(), made.value(), error);

  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failWith("Could not create a file in " + folder.string(), errno, error);
  bool written = writeAll(fd, contents.data(), contents.size()) && fsync(fd) == 0;
  // errno is saved before close can overwrite it; a close failure counts only when writing had
  // succeeded.
  int writeError = errno;
  if (close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return failWith("Could not write " + temporary, writeError, error);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    unlink(temporary.c_str());
    return failWith("Could not replace " + path, renameError, error);
  }
  // A failed folder sync is ignored, since the file has already been replaced.
  syncFolder(folder);
  return true;
}

}  // namespace lm
