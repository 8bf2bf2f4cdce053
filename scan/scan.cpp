#include "scan/scan.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/output.h"
#include "core/request_fields.h"
#include "plugins/plugin_format.h"
#include "plugins/scan_cache.h"
#include "plugins/vst3/vst3_scan.h"
#include "scan/scan_cache_file.h"

namespace lm {
namespace {

void printProgress(size_t done, size_t total, const std::string& modulePath) {
  std::fprintf(stderr, "PROGRESS %zu/%zu %s\n", done, total, modulePath.c_str());
  std::fflush(stderr);
}

}  // namespace

Json scanAll(const ScanOptions& options) {
  const std::string cacheFile = scanCacheFile();
  std::unique_ptr<ScanCache> cache;
  if (!cacheFile.empty()) cache = std::make_unique<ScanCache>(cacheFile, !options.rescan);
  const ScanContext context{options.progress ? ScanProgress(printProgress) : ScanProgress(), cache.get()};

  Json plugins = Json::makeArray();
  Json failed = Json::makeArray();
  for (const PluginFormat& format : pluginFormats()) {
    Json found = format.scan(context);
    for (const Json& entry : found["plugins"].array()) plugins.push(entry);
    for (const Json& entry : found["failed"].array()) failed.push(entry);
  }
  // A cache that cannot be written costs the next scan its loads, not this one its result.
  if (std::string error; cache && !cache->save(error))
    std::fprintf(stderr, "[scan] the scan cache was not saved: %s\n", error.c_str());
  return Json{{"failed", failed}, {"plugins", plugins}};
}

int runScanMode(bool rescan) {
  redirectStdout();
  writeAllOut(scanAll({.progress = true, .rescan = rescan}).dump() + "\n");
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
  commands.add("scan", [](const Json& request) { return scanAll({.rescan = flagField(request["rescan"])}); });
}

}  // namespace lm
