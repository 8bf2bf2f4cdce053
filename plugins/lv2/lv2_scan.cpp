#include "plugins/lv2/lv2_scan.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/file_stamp.h"
#include "plugins/lv2/lv2_category.h"
#include "plugins/lv2/lv2_id.h"
#include "plugins/lv2/lv2_path.h"
#include "plugins/lv2/lv2_turtle_check.h"
#include "plugins/lv2/lv2_world.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

constexpr char kBundleSuffix[] = ".lv2";
constexpr char kDoapName[] = "http://usefulinc.com/ns/doap#name";
constexpr char kRdfType[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// A lilv world holding one bundle's metadata and nothing else, with the nodes a listing asks
// about. The LV2 core's classes are known to lv2Kind, so no specification bundle is loaded;
// a dynamic manifest is plugin code, so it is never run.
struct BundleWorld {
  explicit BundleWorld(const std::string& bundle) {
    LilvNode* no = lilv_new_bool(world, false);
    lilv_world_set_option(world, LILV_OPTION_DYN_MANIFEST, no);
    lilv_node_free(no);
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, (bundle + "/").c_str());
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
  }
  ~BundleWorld() {
    for (LilvNode* node : {audioPort, inputPort, outputPort, isSideChain, rdfType, doapName, minorVersion,
                           microVersion})
      lilv_node_free(node);
    lilv_world_free(world);
  }
  BundleWorld(const BundleWorld&) = delete;
  BundleWorld& operator=(const BundleWorld&) = delete;

  const LilvPlugins* plugins() const { return lilv_world_get_all_plugins(world); }

  LilvWorld* const world = lilv_world_new();
  LilvNode* const audioPort = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
  LilvNode* const inputPort = lilv_new_uri(world, LILV_URI_INPUT_PORT);
  LilvNode* const outputPort = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
  LilvNode* const isSideChain = lilv_new_uri(world, kLv2IsSideChain);
  LilvNode* const rdfType = lilv_new_uri(world, kRdfType);
  LilvNode* const doapName = lilv_new_uri(world, kDoapName);
  LilvNode* const minorVersion = lilv_new_uri(world, LV2_CORE__minorVersion);
  LilvNode* const microVersion = lilv_new_uri(world, LV2_CORE__microVersion);
};

// The node's text, and the node freed; "" for none.
std::string takeText(LilvNode* node) {
  std::string text = node && lilv_node_as_string(node) ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

// The plugin's first value of predicate as text; "" when it has none.
std::string valueText(const LilvPlugin* plugin, const LilvNode* predicate) {
  LilvNodes* values = lilv_plugin_get_value(plugin, predicate);
  const LilvNode* first = values ? lilv_nodes_get_first(values) : nullptr;
  std::string text = first && lilv_node_as_string(first) ? lilv_node_as_string(first) : "";
  lilv_nodes_free(values);
  return text;
}

std::vector<std::string> classUris(const LilvPlugin* plugin, const BundleWorld& w) {
  std::vector<std::string> uris;
  LilvNodes* types = lilv_plugin_get_value(plugin, w.rdfType);
  LILV_FOREACH(nodes, i, types) {
    const LilvNode* type = lilv_nodes_get(types, i);
    if (lilv_node_is_uri(type)) uris.emplace_back(lilv_node_as_uri(type));
  }
  lilv_nodes_free(types);
  return uris;
}

// An effect's main audio: an input that is not a side-chain, and an output.
bool hasMainAudio(const LilvPlugin* plugin, const BundleWorld& w) {
  bool input = false, output = false;
  for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    if (!lilv_port_is_a(plugin, port, w.audioPort) || lilv_port_has_property(plugin, port, w.isSideChain)) continue;
    input = input || lilv_port_is_a(plugin, port, w.inputPort);
    output = output || lilv_port_is_a(plugin, port, w.outputPort);
  }
  return input && output;
}

// The maintainer's name (the plugin's, else its project's), else the project's name.
std::string vendor(const LilvPlugin* plugin, const BundleWorld& w) {
  std::string name = takeText(lilv_plugin_get_author_name(plugin));
  if (!name.empty()) return name;
  LilvNode* project = lilv_plugin_get_project(plugin);
  if (project) name = takeText(lilv_world_get(w.world, project, w.doapName, nullptr));
  lilv_node_free(project);
  return name;
}

std::string version(const LilvPlugin* plugin, const BundleWorld& w) {
  const std::string minor = valueText(plugin, w.minorVersion);
  if (minor.empty()) return "";
  const std::string micro = valueText(plugin, w.microVersion);
  return minor + "." + (micro.empty() ? "0" : micro);
}

Json effectEntries(const BundleWorld& w) {
  Json entries = Json::makeArray();
  const LilvPlugins* plugins = w.plugins();
  LILV_FOREACH(plugins, i, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
    if (!lilv_plugin_verify(plugin) || !hasMainAudio(plugin, w)) continue;
    const Lv2Kind kind = lv2Kind(classUris(plugin, w));
    if (kind.instrument) continue;
    entries.push(Json{{"id", std::string(kLv2IdPrefix) + lilv_node_as_uri(lilv_plugin_get_uri(plugin))},
                      {"format", "LV2"},
                      {"name", takeText(lilv_plugin_get_name(plugin))},
                      {"vendor", vendor(plugin, w)},
                      {"version", version(plugin, w)},
                      {"category", kind.category},
                      {"tags", Json::makeArray()}});
  }
  return entries;
}

// The metadata files lilv reads for a bundle, each checked once before lilv reads it.
class MetadataChecks {
 public:
  // False with the listing and look set when the file does not parse or cannot be read.
  bool pass(const std::string& path, ModuleListing& listing, MetadataLook& look) {
    if (!checked_.insert(path).second) return true;
    std::string reason;
    const TurtleCheck check = checkTurtleFile(path, reason);
    if (check == TurtleCheck::kParses) return true;
    listing = {kNull, reason};
    look = check == TurtleCheck::kBroken ? MetadataLook::kListed : MetadataLook::kUnreadable;
    return false;
  }

  // The data files of the world's plugins (lilv reads them when a plugin is first asked about).
  bool passPluginData(const BundleWorld& w, ModuleListing& listing, MetadataLook& look) {
    const LilvPlugins* plugins = w.plugins();
    LILV_FOREACH(plugins, i, plugins) {
      const LilvNodes* files = lilv_plugin_get_data_uris(lilv_plugins_get(plugins, i));
      LILV_FOREACH(nodes, f, files) {
        char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_nodes_get(files, f)), nullptr);
        const bool passed = !path || pass(path, listing, look);
        lilv_free(path);
        if (!passed) return false;
      }
    }
    return true;
  }

 private:
  std::set<std::string> checked_;
};

}  // namespace

std::vector<std::string> lv2Bundles() {
  std::vector<std::string> bundles;
  std::set<std::string> listed;
  for (const std::string& folder : lv2PathFolders()) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (name.ends_with(kBundleSuffix) && name != kBundleSuffix) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (std::string path = (fs::path(folder) / name).generic_string(); listed.insert(path).second)
        bundles.push_back(std::move(path));
  }
  return bundles;
}

std::string lv2BundleStamp(const std::string& bundle) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(bundle, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".ttl") files.push_back(it->path().lexically_relative(bundle).generic_string());
  std::sort(files.begin(), files.end());
  std::string stamp;
  for (const std::string& file : files) stamp += file + " " + fileStamp(bundle + "/" + file) + "\n";
  // A bundle only partly read must not pass for one whose files are all there.
  if (error) stamp += "unreadable: " + error.message() + "\n";
  return stamp;
}

MetadataLook listLv2Bundle(const std::string& bundle, ModuleListing& listing) {
  std::error_code error;
  if (!fs::is_directory(bundle, error)) {
    listing = {kNull, error ? error.message() : "Not a bundle folder"};
    return error ? MetadataLook::kUnreadable : MetadataLook::kListed;
  }
  MetadataLook look = MetadataLook::kListed;
  MetadataChecks checks;
  if (!checks.pass(bundle + "/manifest.ttl", listing, look)) return look;
  const BundleWorld world(bundle);
  if (!checks.passPluginData(world, listing, look)) return look;
  listing = {effectEntries(world), ""};
  return look;
}

}  // namespace lm
