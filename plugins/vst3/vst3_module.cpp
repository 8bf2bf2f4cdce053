/*
 * Resolves "vst3:" plugin ids to loaded modules and plugin instances. moduleForId splits an id at
 * its last "|" into a module path and a class id, then loads the module on the main thread through
 * a process-wide cache keyed by path, so each path is loaded once. createVst3Plugin then looks the
 * class up in the module's factory by its normalised id and creates and loads a Vst3Instance, also
 * on the main thread. Failures come back as text in the caller's error string.
 */
#include "plugins/vst3/vst3_module.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_instance.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

using VST3::Hosting::Module;

constexpr char kPrefix[] = "vst3:";
// The prefix length without its terminating NUL, 5 for "vst3:".
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// Main thread only. A module stays loaded until the process ends, so the cache is never
// destroyed: unloading at exit would run module exit code after the module's own statics are gone.
std::map<std::string, std::shared_ptr<Module>>& modules() {
  static auto* cache = new std::map<std::string, std::shared_ptr<Module>>;
  return *cache;
}

}  // namespace

Module::Ptr loadModule(const std::string& path, std::string& error) {
  try {
    return Module::create(path, error);
  } catch (const std::filesystem::filesystem_error& failure) {
    error = failure.code().message();
    return nullptr;
  }
}

std::string normalisedClassId(const std::string& text) {
  std::string digits;
  // Every other character, such as braces, dashes and spaces, is dropped: "{4c-4d}" becomes
  // "4C4D".
  for (unsigned char c : text)
    if (std::isxdigit(c)) digits += char(std::toupper(c));
  return digits;
}

std::shared_ptr<Module> moduleForId(const std::string& id, std::string& classId, std::string& error) {
  // The last bar is used, so a path that contains '|' still parses: "vst3:/a/b.vst3|ab" gives path
  // "/a/b.vst3" and class "AB". bar <= kPrefixLength rejects an empty path.
  size_t bar = id.rfind('|');
  if (!id.starts_with(kPrefix) || bar == std::string::npos || bar <= kPrefixLength) {
    error = "Malformed VST3 id: " + id;
    return nullptr;
  }
  std::string path = id.substr(kPrefixLength, bar - kPrefixLength);
  classId = normalisedClassId(id.substr(bar + 1));

  std::error_code statusError;
  // Only a missing file is reported here; any other status result falls through to the load, which
  // reports its own reason.
  if (std::filesystem::status(path, statusError).type() == std::filesystem::file_type::not_found) {
    error = "Plugin is not installed on this computer";
    return nullptr;
  }
  std::shared_ptr<Module> module;
  runOnUi([&] {
    auto& cache = modules();
    if (auto found = cache.find(path); found != cache.end()) {
      module = found->second;
      return;
    }
    module = loadModule(path, error);
    if (module) cache.emplace(path, module);
  });
  // Covers a load that returned null without filling in error.
  if (!module && error.empty()) error = "Plugin is not installed on this computer";
  return module;
}

std::unique_ptr<PluginInstance> createVst3Plugin(const std::string& id, std::string& error) {
  std::string classId;
  auto module = moduleForId(id, classId, error);
  if (!module) return nullptr;

  std::unique_ptr<Vst3Instance> instance;
  bool loaded = false;
  runOnUi([&] {
    for (const auto& info : module->getFactory().classInfos()) {
      // Both sides are in the same upper-case hexadecimal form, so a match does not depend on how
      // the id was written.
      if (classIdText(info.ID()) != classId) continue;
      instance = std::make_unique<Vst3Instance>(module, info);
      loaded = instance->load(error);
      return;
    }
  });
  if (!instance) {
    error = "This VST3 no longer contains that plugin";
    return nullptr;
  }
  if (!loaded) return nullptr;  // the instance's destructor releases what load created
  return instance;
}

}  // namespace lm
