#include "app/cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/output.h"
#include "scan/scan.h"

namespace lm {
namespace {

// Modes whose subsystems have not landed yet say so instead of pretending to work.
int notAvailable(const char* mode) {
  redirectStdout();
  std::fprintf(stderr, "%s: not available in this build\n", mode);
  return 2;
}

}  // namespace

int runCli(int argc, const char** argv) {
  if (argc < 2) return -1;
  const std::string mode = argv[1];
  if (mode == "audio") return notAvailable("audio");
  if (mode == "mix-selftest") return notAvailable("mix-selftest");
  if (mode == "ara") return -1;
  if (mode == "ara-read" && argc >= 6) return notAvailable("ara-read");
  if (mode == "scan") return runScanMode();
  if (mode == "scan-module" && argc >= 3) return runScanModuleMode(argv[2]);
  return -1;
}

}  // namespace lm
