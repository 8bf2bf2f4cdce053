/*
 * Turns a VST 3 module into scan entries by one of two routes: reading its moduleinfo.json without
 * running plugin code, or loading the module on the UI thread and reading its factory. Both routes
 * copy each class into ClassFacts and pass the list to appendEffects. appendEffects keeps only
 * effect classes and builds one effectJson per class, so entries look the same whichever route
 * produced them. Modules loaded for a listing stay loaded. moduleFolders gives the folders to
 * search.
 */
#include "plugins/vst3/vst3_scan.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/moduleinfo/moduleinfoparser.h"
#include "core/executable_path.h"
#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_module.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

namespace fs = std::filesystem;
using VST3::Hosting::Module;

// Category strings are compared exactly, case included.
const char* const kAudioModuleClass = "Audio Module Class";
const char* const kAraMainFactoryClass = "ARA Main Factory Class";

// What the listing needs of a class, whether it comes from a module-info file or a factory.
struct ClassFacts {
  std::string classId;
  std::string category;
  std::string name;
  std::string vendor;
  std::string version;
  // Joining both routes' sub-categories with "|" lets isEffectClass search one string either way.
  std::string subCategories;  // joined with "|"
};

void appendEffects(const std::string& modulePath, const std::vector<ClassFacts>& classes,
                   const std::string& factoryVendor, Json& plugins) {
  // ARA is decided per module: if any class is an ARA main factory, every effect of that module
  // gets the ARA tag.
  bool moduleHasAra = std::any_of(classes.begin(), classes.end(),
                                  [](const ClassFacts& c) { return c.category == kAraMainFactoryClass; });
  for (const ClassFacts& c : classes) {
    if (!isEffectClass(c.category, c.subCategories)) continue;
    // A class with an empty vendor takes the factory's vendor.
    plugins.push(effectJson(modulePath, c.classId, c.name, c.vendor.empty() ? factoryVendor : c.vendor,
                            c.version, c.subCategories, moduleHasAra));
  }
}

// Unloading runs plugin code (ModuleExit, static destructors) that may crash after the
// listing has succeeded, so listed modules are never unloaded.
void keepLoaded(Module::Ptr module) {
  // The vector is allocated and never deleted, so no destructor at exit releases the modules.
  static auto* loaded = new std::vector<Module::Ptr>;
  loaded->push_back(std::move(module));
}

}  // namespace

bool isEffectClass(const std::string& category, const std::string& subCategories) {
  // This is a substring search, so "Fx|Delay" qualifies while "Instrument|Synth" does not; an
  // "Audio Module Class" with only "OnlyARA" also qualifies.
  return category == kAudioModuleClass &&
         (subCategories.find("Fx") != std::string::npos || subCategories.find("OnlyARA") != std::string::npos);
}

Json effectJson(const std::string& modulePath, const std::string& classId, const std::string& name,
                const std::string& vendor, const std::string& version, const std::string& subCategories,
                bool moduleHasAra) {
  Json tags = Json::makeArray();
  if (moduleHasAra) {
    tags.push("ARA");
    // "OnlyARA" is tagged only when the module also has an ARA factory.
    if (subCategories.find("OnlyARA") != std::string::npos) tags.push("OnlyARA");
  }
  // The id joins the module path and the normalised class id with "|", prefixed "vst3:", so the
  // same class in two bundles gets two ids.
  return Json{{"id", "vst3:" + modulePath + "|" + normalisedClassId(classId)},
              {"format", "VST3"},
              {"name", name},
              {"vendor", vendor},
              {"version", version},
              {"category", subCategories},
              {"tags", tags}};
}

Json scanVst3Module(const std::string& modulePath, std::string& error) {
  // This stays default-constructed when the load fails; only a loaded module turns it into an
  // array, even an empty one.
  Json plugins;
  // The load, the factory read and keepLoaded all run through runOnUi, and `error` is written from
  // inside it.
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
    // Only modules whose listing finished are kept.
    keepLoaded(std::move(module));
  });
  return plugins;
}

MetadataLook listFromModuleInfo(const std::string& modulePath, ModuleListing& listing) {
  const fs::path infoPath = fs::path(modulePath) / "Contents" / "Resources" / "moduleinfo.json";
  std::error_code error;
  // A missing file without an error means the module must be loaded. A failing check (loop,
  // permission) is reported as unreadable with the system message.
  if (!fs::exists(infoPath, error)) {
    if (!error) return MetadataLook::kNeedsCode;
    listing = {kNull, error.message()};
    return MetadataLook::kUnreadable;
  }
  std::ifstream file(infoPath, std::ios::binary);
  // Open, read and parse failures all fall back to loading the module, never to an error entry.
  if (!file) return MetadataLook::kNeedsCode;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return MetadataLook::kNeedsCode;
  auto info = Steinberg::ModuleInfoLib::parseJson(text, nullptr);
  if (!info) return MetadataLook::kNeedsCode;

  std::vector<ClassFacts> classes;
  for (const auto& c : info->classes) {
    std::string joined;
    // Sub-categories {"Fx","Delay"} become "Fx|Delay", with no leading separator.
    for (const std::string& sub : c.subCategories) joined += (joined.empty() ? "" : "|") + sub;
    classes.push_back({c.cid, c.category, c.name, c.vendor, c.version, joined});
  }
  // The listing is written only on success or on an unreadable bundle; kNeedsCode leaves it
  // untouched.
  listing = {Json::makeArray(), ""};
  appendEffects(modulePath, classes, info->factoryInfo.vendor, listing.plugins);
  return MetadataLook::kListed;
}

std::vector<std::string> moduleFolders() {
  std::vector<std::string> folders;
  // An unset HOME just skips the user folder.
  if (const char* home = std::getenv("HOME")) folders.push_back((fs::path(home) / ".vst3").generic_string());
  folders.insert(folders.end(), {"/usr/lib/vst3/", "/usr/local/lib/vst3/"});
  // An empty executable path skips the folder beside the executable.
  if (std::string self = executablePath(); !self.empty())
    folders.push_back((fs::path(self).parent_path() / "vst3").generic_string());
  return folders;
}

}  // namespace lm
