#include "plugins/vst3/vst3_module_files.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>

namespace lm {
namespace {

namespace fs = std::filesystem;

// "<size> <modification time in ns>", or "missing".
std::string fileStamp(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "missing";
  const long long modified = (long long)status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  return std::to_string(status.st_size) + " " + std::to_string(modified);
}

}  // namespace

std::string vst3BinaryPath(const std::string& modulePath) {
  const fs::path bundle(modulePath);
  utsname system;
  const std::string machine = uname(&system) == 0 ? system.machine : "";
  return (bundle / "Contents" / (machine + "-linux") / bundle.stem().concat(".so")).string();
}

uint64_t vst3BinarySize(const std::string& modulePath) {
  struct stat status;
  return stat(vst3BinaryPath(modulePath).c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

std::string vst3ModuleStamp(const std::string& modulePath) {
  return "binary " + fileStamp(vst3BinaryPath(modulePath)) + ", bundle " + fileStamp(modulePath);
}

}  // namespace lm
