#include "plugins/vst3/vst3_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/moduleinfo/moduleinfoparser.h"
#include "core/child_process.h"
#include "core/executable_path.h"
#include "core/parallel_jobs.h"
#include "plugins/scan_cache.h"
#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_module.h"
#include "plugins/vst3/vst3_module_files.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

namespace fs = std::filesystem;
using VST3::Hosting::Module;

const char* const kAudioModuleClass = "Audio Module Class";
const char* const kAraMainFactoryClass = "ARA Main Factory Class";

// How long one module may take to load and list in its child.
constexpr int kScanModuleTimeoutMs = 60000;

// LM_SCAN_TIMEOUT_MS exists for the tests only, so that a module that hangs on purpose does
// not cost them the full minute; the application never sets it.
int scanModuleTimeoutMs() {
  const char* text = std::getenv("LM_SCAN_TIMEOUT_MS");
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : kScanModuleTimeoutMs;
}

// What the listing needs of a class, whether it comes from a module-info file or a factory.
struct ClassFacts {
  std::string classId;
  std::string category;
  std::string name;
  std::string vendor;
  std::string version;
  std::string subCategories;  // joined with "|"
};

void appendEffects(const std::string& modulePath, const std::vector<ClassFacts>& classes,
                   const std::string& factoryVendor, Json& plugins) {
  bool moduleHasAra = std::any_of(classes.begin(), classes.end(),
                                  [](const ClassFacts& c) { return c.category == kAraMainFactoryClass; });
  for (const ClassFacts& c : classes) {
    if (!isEffectClass(c.category, c.subCategories)) continue;
    plugins.push(effectJson(modulePath, c.classId, c.name, c.vendor.empty() ? factoryVendor : c.vendor,
                            c.version, c.subCategories, moduleHasAra));
  }
}

// True when the module is listed from its module-info file. Otherwise false, with error set
// when the bundle cannot be looked into (a link loop, no permission) and clear when it has no
// usable file and must be loaded instead.
bool listFromModuleInfo(const std::string& modulePath, Json& plugins, std::error_code& error) {
  const fs::path infoPath = fs::path(modulePath) / "Contents" / "Resources" / "moduleinfo.json";
  if (!fs::exists(infoPath, error)) return false;
  std::ifstream file(infoPath, std::ios::binary);
  if (!file) return false;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return false;
  auto info = Steinberg::ModuleInfoLib::parseJson(text, nullptr);
  if (!info) return false;

  std::vector<ClassFacts> classes;
  for (const auto& c : info->classes) {
    std::string joined;
    for (const std::string& sub : c.subCategories) joined += (joined.empty() ? "" : "|") + sub;
    classes.push_back({c.cid, c.category, c.name, c.vendor, c.version, joined});
  }
  appendEffects(modulePath, classes, info->factoryInfo.vendor, plugins);
  return true;
}

// Unloading runs plugin code (ModuleExit, static destructors) that may crash after the
// listing has succeeded, so listed modules are never unloaded.
void keepLoaded(Module::Ptr module) {
  static auto* loaded = new std::vector<Module::Ptr>;
  loaded->push_back(std::move(module));
}

// A folder's identity, whatever path leads to it.
struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

void findModulesIn(const fs::path& folder, std::set<FolderId>& searched, std::vector<std::string>& modules) {
  struct stat status;
  if (stat(folder.c_str(), &status) != 0 || !searched.insert({status.st_dev, status.st_ino}).second) return;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() == ".vst3")
      modules.push_back(path.generic_string());
    else if (it->is_directory(error))
      findModulesIn(path, searched, modules);
    error.clear();  // an entry whose status cannot be read is passed over, not the folder
  }
}

Json failure(const std::string& modulePath, const std::string& error) {
  return Json{{"error", error}, {"path", modulePath}};
}

// What the module's child gave, and whether a child was started at all: when it was not, the
// failure is ours, says nothing about the module and is not to be cached.
struct ChildListing {
  ModuleListing listing;
  bool started = true;
};

ChildListing listInChild(const std::string& modulePath, int timeoutMs) {
  std::string output;
  std::string errorText;
  RunResult result = runSelf({"scan-module", modulePath}, timeoutMs, output, errorText);
  if (result != RunResult::kSucceeded)
    return {{kNull, errorText.empty() ? "failed to load" : errorText}, result != RunResult::kNotStarted};
  std::string parseError;
  Json listed = Json::parse(output, parseError);
  if (!listed.isArray()) return {{kNull, "unreadable scan result"}};
  return {{listed, ""}};
}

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

// The order in which children start: with several at once the largest binaries first, since
// how long a module takes to load grows with it and the scan lasts at least as long as its
// slowest module: started last, that one would run alone at the end. One at a time, the order
// of the list.
std::vector<size_t> startOrder(const std::vector<std::string>& modulePaths, const std::vector<size_t>& toLoad,
                               unsigned jobs) {
  std::vector<size_t> order = toLoad;
  if (jobs < 2) return order;
  std::vector<uint64_t> sizes(modulePaths.size());
  for (size_t i : toLoad) sizes[i] = vst3BinarySize(modulePaths[i]);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

// Lists the modules that must be loaded, each from the cache when it knows the module as it is
// now, else in a child, several children at once, and caches what the children gave. The
// listings come in the order of modulePaths.
std::vector<ModuleListing> listModules(const std::vector<std::string>& modulePaths, const ScanContext& context) {
  std::vector<ModuleListing> listings(modulePaths.size());
  std::vector<std::string> stamps(modulePaths.size());
  std::vector<size_t> toLoad;
  for (size_t i = 0; i < modulePaths.size(); ++i) {
    if (context.cache) stamps[i] = vst3ModuleStamp(modulePaths[i]);
    if (!context.cache || !context.cache->find(modulePaths[i], stamps[i], listings[i])) toLoad.push_back(i);
  }

  // Progress names the modules in list order whatever order they load in, so that its lines
  // are the same however many children run at once.
  const size_t total = toLoad.size();
  auto report = [&](size_t done) {
    if (context.progress) context.progress(done, total, done < total ? modulePaths[toLoad[done]] : "");
  };
  const unsigned jobs = scanJobs();
  const std::vector<size_t> order = startOrder(modulePaths, toLoad, jobs);
  const int timeoutMs = scanModuleTimeoutMs();
  std::vector<ChildListing> loaded(modulePaths.size());
  report(0);  // the first module, or with nothing to load the end, as 0/0
  // Each time one more module has finished: the next one, or after the last the end.
  runJobs(total, jobs, [&](size_t k) { loaded[order[k]] = listInChild(modulePaths[order[k]], timeoutMs); }, report);

  for (size_t i : toLoad) {
    listings[i] = loaded[i].listing;
    if (context.cache && loaded[i].started) context.cache->store(modulePaths[i], stamps[i], listings[i]);
  }
  return listings;
}

}  // namespace

bool isEffectClass(const std::string& category, const std::string& subCategories) {
  return category == kAudioModuleClass &&
         (subCategories.find("Fx") != std::string::npos || subCategories.find("OnlyARA") != std::string::npos);
}

Json effectJson(const std::string& modulePath, const std::string& classId, const std::string& name,
                const std::string& vendor, const std::string& version, const std::string& subCategories,
                bool moduleHasAra) {
  Json tags = Json::makeArray();
  if (moduleHasAra) {
    tags.push("ARA");
    if (subCategories.find("OnlyARA") != std::string::npos) tags.push("OnlyARA");
  }
  return Json{{"id", "vst3:" + modulePath + "|" + normalisedClassId(classId)},
              {"format", "VST3"},
              {"name", name},
              {"vendor", vendor},
              {"version", version},
              {"category", subCategories},
              {"tags", tags}};
}

Json scanVst3Module(const std::string& modulePath, std::string& error) {
  Json plugins;
  runOnUi([&] {
    Module::Ptr module = loadModule(modulePath, error);
    if (!module) return;
    const auto& factory = module->getFactory();
    std::vector<ClassFacts> classes;
    for (const auto& c : factory.classInfos())
      classes.push_back({classIdText(c.ID()), c.category(), c.name(), c.vendor(), c.version(),
                         c.subCategoriesString()});
    plugins = Json::makeArray();
    appendEffects(modulePath, classes, factory.info().vendor(), plugins);
    keepLoaded(std::move(module));
  });
  return plugins;
}

std::vector<std::string> findModules(const std::vector<std::string>& folders) {
  std::set<FolderId> searched;
  std::vector<std::string> modules;
  for (const std::string& folder : folders) findModulesIn(folder, searched, modules);
  return modules;
}

std::vector<std::string> moduleFolders() {
  std::vector<std::string> folders;
  if (const char* home = std::getenv("HOME")) folders.push_back((fs::path(home) / ".vst3").generic_string());
  folders.insert(folders.end(), {"/usr/lib/vst3/", "/usr/local/lib/vst3/"});
  if (std::string self = executablePath(); !self.empty())
    folders.push_back((fs::path(self).parent_path() / "vst3").generic_string());
  return folders;
}

Json scanVst3(const ScanContext& context) {
  Json plugins = Json::makeArray();
  Json failed = Json::makeArray();
  std::vector<std::string> toLoad;
  for (const std::string& modulePath : findModules(moduleFolders())) {
    std::error_code error;
    if (listFromModuleInfo(modulePath, plugins, error)) continue;
    if (error)
      failed.push(failure(modulePath, error.message()));
    else
      toLoad.push_back(modulePath);
  }

  const std::vector<ModuleListing> listings = listModules(toLoad, context);
  for (size_t i = 0; i < toLoad.size(); ++i) {
    if (!listings[i].plugins.isArray()) {
      failed.push(failure(toLoad[i], listings[i].error));
      continue;
    }
    for (const Json& entry : listings[i].plugins.array()) plugins.push(entry);
  }
  return Json{{"failed", failed}, {"plugins", plugins}};
}

}  // namespace lm
