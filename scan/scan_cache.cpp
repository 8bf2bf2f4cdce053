#include "scan/scan_cache.h"

#include <utility>

#include "core/file_replace.h"
#include "core/program_version.h"
#include "core/regular_file.h"

namespace lm {
namespace {

// What marks the file as a scan cache; "version" marks whose.
const char* const kFormat = "lm-plugin-host scan cache";

// Far above what the installed plugins of any machine fill (about 400 bytes an entry), and low
// enough that a hostile file costs a scan seconds, not the machine's memory.
constexpr size_t kMaxFileBytes = size_t(8) << 20;

// The modules object of a cache file's text; Null for anything but a cache of this version.
Json modulesOf(const std::string& text) {
  std::string parseError;
  Json document = Json::parse(text, parseError);
  if (document["format"].str() != kFormat || document["version"].str() != kProgramVersion ||
      !document["modules"].isObject())
    return kNull;
  return document["modules"];
}

// A remembered module as the scan can use it: a stamp, and either an array of entries (each an
// object) or a failure text. Anything else in the file counts as not known.
bool isWellFormed(const Json& module) {
  if (module["stamp"].kind != Json::String) return false;
  if (!module["plugins"].isArray()) return module["error"].kind == Json::String && !module["error"].str().empty();
  for (const Json& entry : module["plugins"].array())
    if (!entry.isObject()) return false;
  return true;
}

// The file is JSON text, always UTF-8: a path that is not (a Latin-1 folder name) would come
// back from it as another path, so such a module is not kept and is loaded at every scan.
bool survivesTheFile(const std::string& modulePath) {
  std::string parseError;
  return Json::parse(Json(modulePath).dump(), parseError).str() == modulePath;
}

}  // namespace

ScanCache::ScanCache(std::string file, bool reuse)
    : file_(std::move(file)), known_(Json::ObjectType{}), kept_(Json::ObjectType{}) {
  if (!reuse) return;
  // Anything but a regular file of a sane size (a folder, a FIFO, a link to a device) holds
  // nothing for the scan.
  if (std::string ignored; !readRegularFile(file_, kMaxFileBytes, readText_, ignored)) return;
  if (Json modules = modulesOf(readText_); modules.isObject()) known_ = modules;
}

bool ScanCache::find(const std::string& modulePath, const std::string& stamp, ModuleListing& listing) {
  const Json& module = known_[modulePath];
  if (!isWellFormed(module) || module["stamp"].str() != stamp) return false;
  kept_.set(modulePath, module);
  listing = module["plugins"].isArray() ? ModuleListing{module["plugins"], ""}
                                        : ModuleListing{kNull, module["error"].str()};
  return true;
}

void ScanCache::store(const std::string& modulePath, const std::string& stamp, const ModuleListing& listing) {
  if (!survivesTheFile(modulePath)) return;
  Json module{{"stamp", stamp}};
  if (listing.plugins.isArray())
    module.set("plugins", listing.plugins);
  else
    module.set("error", listing.error);
  kept_.set(modulePath, module);
}

bool ScanCache::save(std::string& error) const {
  const std::string text = Json{{"format", kFormat}, {"modules", kept_}, {"version", kProgramVersion}}.dump() + "\n";
  return text == readText_ || replaceFile(file_, text, error);
}

}  // namespace lm
