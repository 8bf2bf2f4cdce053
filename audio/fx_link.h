#pragma once
// The audio output server's end of the FX link: the shared-memory region it creates for
// a plugin-host server to attach to ("fxCreate"), and the client a stream armed for it gets
// ("play" with "fx"; audio/fx_client.h). The region is this server's: it removes the names
// when it replaces or drops it. Before it does, it calls the release step its owner gave it,
// which stops whatever plays through the region.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/fx_client.h"
#include "core/fx_region.h"

namespace lm {

inline constexpr uint32_t kFxBlockFrames = 64;
inline constexpr uint32_t kFxSlots = 64;

class FxLink {
 public:
  // `release` [statusMutex held] stops every stream that goes through the region.
  explicit FxLink(std::function<void()> release) : release_(std::move(release)) {}

  // [frame loop, statusMutex held] Releases the region and replaces it by a new one of
  // `channels` channels, kFxBlockFrames frames a block and kFxSlots slots, named
  // "/lmfx-<pid>-<serial>" (the serial counts from 1). The first one also removes the regions
  // of that form that processes no longer running left. Errors: "Bad channel count" (not 1 to
  // 128), "Could not create the plugin link: <reason>".
  bool create(uint32_t channels, std::string& name, std::string& err);

  // [frame loop, statusMutex held, no stream through the region] A client for the stream of
  // `feed`, `lanes` lanes wide, from timeline position `startFrame` on a device of
  // `periodFrames` frames a period, once the host has finished the previous stream's blocks (200 ms at most) and both
  // counters are back to 0. Null with err set: "The plugin link is not set up for this file"
  // (no region, or one not `lanes` wide), "The FX link was cut short by the plugin
  // sandbox", "The plugin sandbox is not attached" (no consumer loop runs on it).
  std::unique_ptr<FxClient> arm(const FxFeed& feed, uint32_t lanes, uint32_t periodFrames, double startFrame,
                                std::string& err);

  // [frame loop, statusMutex held] Releases the region, drops it and removes its names.
  void destroy();

 private:
  std::function<void()> release_;
  // [statusMutex held]
  std::unique_ptr<FxRegion> region_;
  uint32_t serial_ = 0;
  // Each slot's audio as submitted: channels × frames × slots floats, the copy a late block
  // plays. [statusMutex held; the callback through the current client]
  std::vector<float> history_;
};

}  // namespace lm
