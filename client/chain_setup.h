#pragma once
// A plugin-host server made ready for a file: prepared for its rate and channel count, and
// one chain of plugins over all its channels, or one chain per channel when a plugin cannot
// run on them linked (a mono-only effect on a stereo file), as the application does. Offline
// renders and live playback through the FX link set up the same chains.

#include <cstdint>
#include <string>
#include <vector>

#include "client/host_client.h"

namespace lm {

struct RenderInsert {
  std::string pluginId;
  std::string state;  // Base64 settings from "getState"; empty for the plugin's defaults
};

// What "prepare" is told.
struct ChainFormat {
  double sampleRate = 48000;
  uint32_t channels = 2;
  uint32_t blockFrames = 512;  // the most frames of a plugin call
  bool offline = false;
};

// Prepares the server and sets the chains; `latency` is the engine's total latency after
// them. False with error set: the server's error, or the first insert that did not load (its
// plugin id and the server's reason).
bool setUpChains(HostClient& host, const ChainFormat& format, const std::vector<RenderInsert>& inserts,
                 uint32_t& latency, std::string& error);

}  // namespace lm
