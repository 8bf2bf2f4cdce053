#include "scan/scan.h"

#include <cstdio>
#include <cstdlib>

#include "core/output.h"
#include "plugins/plugin_format.h"
#include "plugins/vst3/vst3_scan.h"

namespace lm {
namespace {

void printProgress(size_t done, size_t total, const std::string& modulePath) {
  std::fprintf(stderr, "PROGRESS %zu/%zu %s\n", done, total, modulePath.c_str());
  std::fflush(stderr);
}

}  // namespace

Json scanAll(bool progress) {
  Json plugins = Json::makeArray();
  Json failed = Json::makeArray();
  for (const PluginFormat& format : pluginFormats()) {
    Json found = format.scan(progress ? ScanProgress(printProgress) : ScanProgress());
    for (const Json& entry : found["plugins"].array()) plugins.push(entry);
    for (const Json& entry : found["failed"].array()) failed.push(entry);
  }
  return Json{{"failed", failed}, {"plugins", plugins}};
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

void registerScanCommand(CommandRegistry& commands) {
  commands.add("scan", [](const Json&) { return scanAll(false); });
}

}  // namespace lm
