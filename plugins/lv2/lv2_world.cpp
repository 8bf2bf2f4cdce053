#include "plugins/lv2/lv2_world.h"

#include <lv2/atom/atom.h>
#include <lv2/resize-port/resize-port.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lm {
namespace {

// lv2:isSideChain is newer than the headers' list of core names.
constexpr char kIsSideChain[] = "http://lv2plug.in/ns/lv2core#isSideChain";

struct World {
  std::mutex mutex;
  LilvWorld* world = nullptr;
  Lv2Nodes nodes{};
};

// Never destroyed: instances may outlive static destruction at exit.
World& theWorld() {
  static World* world = [] {
    auto* w = new World;
    w->world = lilv_world_new();
    lilv_world_load_all(w->world);
    auto uri = [w](const char* text) { return lilv_new_uri(w->world, text); };
    w->nodes = Lv2Nodes{uri(LILV_URI_AUDIO_PORT),
                        uri(LILV_URI_CONTROL_PORT),
                        uri(LILV_URI_CV_PORT),
                        uri(LILV_URI_ATOM_PORT),
                        uri(LILV_URI_INPUT_PORT),
                        uri(LILV_URI_OUTPUT_PORT),
                        uri(kIsSideChain),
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
    auto [it, added] = ids_.try_emplace(uri, LV2_URID(uris_.size() + 1));
    if (added) uris_.emplace_back(uri);
    return it->second;
  }
  const char* unmap(LV2_URID id) {
    std::lock_guard lock(mutex_);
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
