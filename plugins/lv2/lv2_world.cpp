/*
 * Keeps one lilv world for the whole process and one URID table beside it, each behind its own
 * mutex and each made on first use. The world's LV2 path is set from lv2PathFolders before all
 * bundles are loaded, and the shared nodes are created with it. The URID table hands out ids 1, 2,
 * 3 and so on, in the order URIs are first mapped, and never forgets them. withLv2World runs a
 * caller under the world lock, while the map and unmap structs carry null handles and reach the
 * table through free functions.
 */
#include "plugins/lv2/lv2_world.h"

#include <lv2/atom/atom.h>
#include <lv2/resize-port/resize-port.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "plugins/lv2/lv2_path.h"

namespace lm {
namespace {

// lilv's own default path differs by build; the scan lists the bundles of ours.
void setLv2Path(LilvWorld* world) {
  std::string path;
  // Joins the folders with ':', so {"/a", "/b"} gives "/a:/b"; an empty folder list gives an empty
  // path.
  for (const std::string& folder : lv2PathFolders()) path += (path.empty() ? "" : ":") + folder;
  LilvNode* value = lilv_new_string(world, path.c_str());
  lilv_world_set_option(world, LILV_OPTION_LV2_PATH, value);
  lilv_node_free(value);
}

struct World {
  std::mutex mutex;
  LilvWorld* world = nullptr;
  Lv2Nodes nodes{};
};

// Never destroyed: instances may outlive static destruction at exit.
World& theWorld() {
  // A function-local static is initialised once even when threads race on the first call, so the
  // world is loaded only once.
  static World* world = [] {
    auto* w = new World;
    w->world = lilv_world_new();
    setLv2Path(w->world);
    // Runs after setLv2Path, so the bundles loaded are the ones in our folders.
    lilv_world_load_all(w->world);
    auto uri = [w](const char* text) { return lilv_new_uri(w->world, text); };
    w->nodes = Lv2Nodes{uri(LILV_URI_AUDIO_PORT),
                        uri(LILV_URI_CONTROL_PORT),
                        uri(LILV_URI_CV_PORT),
                        uri(LILV_URI_ATOM_PORT),
                        uri(LILV_URI_INPUT_PORT),
                        uri(LILV_URI_OUTPUT_PORT),
                        uri(kLv2IsSideChain),
                        uri(LV2_CORE__connectionOptional),
                        uri(LV2_CORE__inPlaceBroken),
                        uri(LV2_CORE__freeWheeling),
                        uri(LV2_ATOM__bufferType),
                        uri(LV2_ATOM__Sequence),
                        uri(LV2_RESIZE_PORT__minimumSize)};
    return w;
  }();
  return *world;
}

class UridTable {
 public:
  LV2_URID map(const char* uri) {
    std::lock_guard lock(mutex_);
    // The proposed id is the next free one, so the first URI gets 1. A URI seen before keeps its
    // id and is not added to uris_ again, which keeps id N matching uris_[N-1].
    auto [it, added] = ids_.try_emplace(uri, LV2_URID(uris_.size() + 1));
    if (added) uris_.emplace_back(uri);
    return it->second;
  }
  const char* unmap(LV2_URID id) {
    std::lock_guard lock(mutex_);
    // Any id outside 1..size, including 0, gives null.
    return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, LV2_URID> ids_;
  std::deque<std::string> uris_;  // a deque never moves its strings, so unmap's results stay valid
};

UridTable& uridTable() {
  static auto* table = new UridTable;
  return *table;
}

// A null URI maps to 0, an id the table never hands out.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) { return uri ? uridTable().map(uri) : 0; }
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID id) { return uridTable().unmap(id); }

}  // namespace

void withLv2World(const std::function<void(LilvWorld* world, const Lv2Nodes& nodes)>& fn) {
  World& world = theWorld();
  std::lock_guard lock(world.mutex);
  fn(world.world, world.nodes);
}

LV2_URID_Map* lv2UridMap() {
  static LV2_URID_Map map{nullptr, mapUri};
  return &map;
}

LV2_URID_Unmap* lv2UridUnmap() {
  static LV2_URID_Unmap unmap{nullptr, unmapUri};
  return &unmap;
}

LV2_URID lv2Urid(const char* uri) { return mapUri(nullptr, uri); }

}  // namespace lm
