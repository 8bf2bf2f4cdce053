/*
 * Finds a VST 3 bundle's Linux binary by its place in the bundle and reports its size and a change
 * stamp, using only uname and stat, without loading the module.
 */
#include "plugins/vst3/vst3_module_files.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>

#include "core/file_stamp.h"

namespace lm {

namespace fs = std::filesystem;

std::string vst3BinaryPath(const std::string& modulePath) {
  const fs::path bundle(modulePath);
  utsname system;
  const std::string machine = uname(&system) == 0 ? system.machine : "";
  // For "/p/Foo.vst3" on an x86_64 machine this gives "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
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
