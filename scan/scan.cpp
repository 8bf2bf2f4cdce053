#include "scan/scan.h"

#include <cstdio>
#include <cstdlib>

#include "plugins/au/au_scan.h"
#include "plugins/vst3/vst3_scan.h"
#include "core/output.h"

namespace lm {
namespace {

void printProgress(size_t done, size_t total, const std::string& modulePath) {
  std::fprintf(stderr, "PROGRESS %zu/%zu %s\n", done, total, modulePath.c_str());
  std::fflush(stderr);
}

}  // namespace

Json scanAll(bool progress) {
  Json result = scanVst3(progress ? ScanProgress(printProgress) : ScanProgress());
  Json plugins = scanAudioUnits();
  for (const Json& entry : result["plugins"].array()) plugins.push(entry);
  result.set("plugins", plugins);
  return result;
}

int runScanMode() {
  redirectStdout();
  writeAllOut(scanAll(true).dump() + "\n");
  return 0;
}

int runScanModuleMode(const std::string& modulePath) {
  redirectStdout();
  std::string error;
  Json plugins = scanVst3Module(modulePath, error);
  if (!plugins.isArray()) {
    std::fprintf(stderr, "%s\n", error.empty() ? "failed to load" : error.c_str());
    return 2;
  }
  writeAllOut(plugins.dump() + "\n");
  std::fflush(stderr);
  std::_Exit(0);
}

void handleScanCommand(uint32_t id) { reply(id, scanAll(false)); }

}  // namespace lm
