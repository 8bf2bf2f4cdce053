/*
 * Builds the full plugin list from every registered format and the user's scan cache, for the
 * command-line scan, the one-module child mode and the server's scan command. scanAll opens the
 * cache, runs scanFormats with it and then saves it. runScanModuleMode is the child side: it loads
 * one module in this process, writes its entries and ends without unloading it.
 */
#include "scan/scan.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/output.h"
#include "core/request_fields.h"
#include "plugins/plugin_format.h"
#include "scan/module_scan.h"
#include "scan/scan_cache.h"
#include "scan/scan_cache_file.h"

namespace lm {
namespace {

void printProgress(size_t done, size_t total, const std::string& modulePath) {
  std::fprintf(stderr, "PROGRESS %zu/%zu %s\n", done, total, modulePath.c_str());
  std::fflush(stderr);
}

// The format that loads modules named like this one; null with error set when there is none.
const PluginFormat* loadingFormat(const std::string& module, std::string& error) {
  for (const PluginFormat& format : pluginFormats()) {
    const ScanHooks& hooks = format.scan;
    // The first format in registry order that lists in process and whose suffix ends the path
    // wins. Formats that can only read metadata are never chosen.
    if (hooks.listInProcess && hooks.moduleSuffix && module.ends_with(hooks.moduleSuffix)) return &format;
  }
  error = "No plugin format loads modules named like " + module;
  return nullptr;
}

}  // namespace

Json scanAll(const ScanOptions& options) {
  const std::string cacheFile = scanCacheFile();
  std::unique_ptr<ScanCache> cache;
  // With rescan set, reuse is false, so the cache starts empty and is rebuilt from this scan's
  // loads. With no file name there is no cache at all.
  if (!cacheFile.empty()) cache = std::make_unique<ScanCache>(cacheFile, !options.rescan);
  const ScanContext context{options.progress ? ScanProgress(printProgress) : ScanProgress(), cache.get()};
  Json result = scanFormats(pluginFormats(), context);
  // A cache that cannot be written costs the next scan its loads, not this one its result.
  if (std::string error; cache && !cache->save(error))
    std::fprintf(stderr, "[scan] the scan cache was not saved: %s\n", error.c_str());
  return result;
}

int runScanMode(bool rescan) {
  redirectStdout();
  writeAllOut(scanAll({.progress = true, .rescan = rescan}).dump() + "\n");
  return 0;
}

int runScanModuleMode(const std::string& module) {
  redirectStdout();
  std::string error;
  const PluginFormat* format = loadingFormat(module, error);
  Json plugins = format ? format->scan.listInProcess(module, error) : Json();
  if (!plugins.isArray()) {
    std::fprintf(stderr, "%s\n", error.empty() ? "failed to load" : error.c_str());
    return 2;
  }
  writeAllOut(plugins.dump() + "\n");
  std::fflush(stderr);
  // _Exit runs no static destructors or atexit handlers and does not flush streams, so stderr is
  // flushed by hand just before it.
  std::_Exit(0);
}

void registerScanCommand(CommandRegistry& commands) {
  commands.add("scan", [](const Json& request) { return scanAll({.rescan = flagField(request["rescan"])}); });
}

}  // namespace lm
