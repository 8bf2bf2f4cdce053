#include "scan/module_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/parallel_jobs.h"
#include "scan/module_discovery.h"

namespace lm {
namespace {

// One module of the scan and what listing it came to.
struct Module {
  const PluginFormat* format;
  std::string path;
  bool loads = false;  // listed by loading its code (or the cache standing in for that)
  std::string stamp;   // when the format's listings are cached
  ModuleListing listing;
};

// How many modules load in children at once: one per CPU this process may use, at most
// kMostScanJobs, or LM_SCAN_JOBS when set to a positive number (for the tests and benchmarks
// that compare with one at a time). Any other value is reported and the default taken.
constexpr unsigned kMostScanJobs = 4;

unsigned scanJobs() {
  const unsigned automatic = std::min(usableCpus(), kMostScanJobs);
  const char* text = std::getenv("LM_SCAN_JOBS");
  if (!text) return automatic;
  char* end = nullptr;
  errno = 0;
  const long forced = std::strtol(text, &end, 10);
  if (*text && *end == '\0' && errno == 0 && forced > 0 && forced <= 1024) return unsigned(forced);
  std::fprintf(stderr, "LM_SCAN_JOBS=%s is not a positive whole number; scanning %u modules at a time\n", text,
               automatic);
  return automatic;
}

// Whether the cache knows the module unchanged; if so, its listing is taken from there.
bool foundInCache(Module& module, const ScanContext& context) {
  const ScanHooks& hooks = module.format->scan;
  if (!context.cache || !hooks.stamp) return false;
  module.stamp = hooks.stamp(module.path);
  return context.cache->find(module.path, module.stamp, module.listing);
}

void keepInCache(const Module& module, const ScanContext& context) {
  if (context.cache && module.format->scan.stamp)
    context.cache->store(module.path, module.stamp, module.listing);
}

// Lists the module without a child, or marks it for loading: true when it must be loaded. A
// format that loads code looks at the metadata before the cache, since that look decides
// whether there is anything to cache; a metadata-only format's listing is what it caches.
bool listWithoutChild(Module& module, const ScanContext& context) {
  const ScanHooks& hooks = module.format->scan;
  if (hooks.listInProcess) {
    if (hooks.listFromMetadata && hooks.listFromMetadata(module.path, module.listing) != MetadataLook::kNeedsCode)
      return false;
    module.loads = true;
    return !foundInCache(module, context);
  }
  if (foundInCache(module, context)) return false;
  const MetadataLook look = hooks.listFromMetadata ? hooks.listFromMetadata(module.path, module.listing)
                                                   : MetadataLook::kNeedsCode;
  if (look == MetadataLook::kNeedsCode) module.listing = {kNull, "cannot be listed without loading it"};
  // A bundle that cannot be looked into may be readable next time, its stamp unchanged.
  if (look != MetadataLook::kUnreadable) keepInCache(module, context);
  return false;
}

// The order in which children start: with several at once the costliest modules first, since
// the scan lasts at least as long as its slowest module: started last, that one would run
// alone at the end. One at a time, the order of the list.
std::vector<size_t> startOrder(const std::vector<Module>& modules, const std::vector<size_t>& toLoad, unsigned jobs) {
  std::vector<size_t> order = toLoad;
  if (jobs < 2) return order;
  std::vector<uint64_t> costs(modules.size());
  for (size_t i : toLoad) {
    const ScanHooks& hooks = modules[i].format->scan;
    costs[i] = hooks.loadCost ? hooks.loadCost(modules[i].path) : 0;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return costs[a] > costs[b]; });
  return order;
}

// Lists the modules in toLoad in children, several at once, and caches what they gave.
void loadInChildren(std::vector<Module>& modules, const std::vector<size_t>& toLoad, const ScanContext& context) {
  // Progress names the modules in list order whatever order they load in, so that its lines
  // are the same however many children run at once.
  const size_t total = toLoad.size();
  auto report = [&](size_t done) {
    if (context.progress) context.progress(done, total, done < total ? modules[toLoad[done]].path : "");
  };
  const unsigned jobs = scanJobs();
  const std::vector<size_t> order = startOrder(modules, toLoad, jobs);
  std::vector<ChildListing> loaded(modules.size());
  report(0);  // the first module, or with nothing to load the end, as 0/0
  // Each time one more module has finished: the next one, or after the last the end.
  runJobs(
      total, jobs,
      [&](size_t k) { loaded[order[k]] = context.runChild(*modules[order[k]].format, modules[order[k]].path); },
      report);

  for (size_t i : toLoad) {
    modules[i].listing = loaded[i].listing;
    if (loaded[i].started) keepInCache(modules[i], context);
  }
}

void append(const Module& module, Json& plugins, Json& failed) {
  if (!module.listing.plugins.isArray()) {
    failed.push(Json{{"error", module.listing.error}, {"path", module.path}});
    return;
  }
  for (const Json& entry : module.listing.plugins.array()) plugins.push(entry);
}

}  // namespace

Json scanFormats(std::span<const PluginFormat> formats, const ScanContext& context) {
  std::vector<Module> modules;
  for (const PluginFormat& format : formats)
    for (std::string& path : installedModules(format.scan)) {
      Module& module = modules.emplace_back();
      module.format = &format;
      module.path = std::move(path);
    }

  std::vector<size_t> toLoad;
  for (size_t i = 0; i < modules.size(); ++i)
    if (listWithoutChild(modules[i], context)) toLoad.push_back(i);
  loadInChildren(modules, toLoad, context);

  Json plugins = Json::makeArray();
  Json failed = Json::makeArray();
  for (const PluginFormat& format : formats)
    for (bool loaded : {false, true})
      for (const Module& module : modules)
        if (module.format == &format && module.loads == loaded) append(module, plugins, failed);
  return Json{{"failed", failed}, {"plugins", plugins}};
}

}  // namespace lm
