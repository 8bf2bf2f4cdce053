#pragma once
// The process's one lilv world: every installed LV2 bundle's metadata, read once from the LV2
// path on first use, and the URID map every plugin instance shares. lilv is not thread-safe,
// so every use of the world or of anything it returns goes through withWorld, which holds one
// process-wide lock; the URID map has a lock of its own, since plugins map URIs on threads of
// their own while the world may be busy.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <functional>

namespace lm {

// lv2:isSideChain, newer than the headers' list of core names.
inline constexpr char kLv2IsSideChain[] = "http://lv2plug.in/ns/lv2core#isSideChain";

// The nodes the LV2 format asks the world about, made once with it.
struct Lv2Nodes {
  LilvNode* audioPort;
  LilvNode* controlPort;
  LilvNode* cvPort;
  LilvNode* atomPort;
  LilvNode* inputPort;
  LilvNode* outputPort;
  LilvNode* isSideChain;
  LilvNode* connectionOptional;
  LilvNode* inPlaceBroken;
  LilvNode* freeWheeling;
  LilvNode* atomBufferType;
  LilvNode* atomSequence;
  LilvNode* minimumSize;
};

// [any thread] Runs fn with the loaded world and its nodes while holding the world's lock.
// Reads the LV2 path (plugins/lv2/lv2_path.h) on the first call of the process.
void withLv2World(const std::function<void(LilvWorld* world, const Lv2Nodes& nodes)>& fn);

// [any thread] The process-wide URID map and unmap; their functions may be called from any
// thread. Ids are never forgotten, so unmapped strings live as long as the process.
LV2_URID_Map* lv2UridMap();
LV2_URID_Unmap* lv2UridUnmap();
// [any thread] Shorthand for lv2UridMap()->map.
LV2_URID lv2Urid(const char* uri);

}  // namespace lm
