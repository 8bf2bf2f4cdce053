#pragma once
// Starting and stopping the one stream: the decoder program feeding the ring, the ring's
// size, the mixer's lane count and the priming thresholds.

#include <cstdint>
#include <string>
#include <vector>

namespace lm {

// What "play" asks for.
struct StreamRequest {
  std::vector<std::string> argv;  // the decoder program and its arguments
  uint32_t channels = 0;          // samples per frame the decoder writes
  uint32_t lanes = 0;             // lanes the mixer sees (at least channels)
  uint32_t gen = 0;
  double prebufferMs = 100;
  bool fx = false;                // through the plugin link
};

// [frame loop, gStatusMutex held, a device open] Stops the current stream and starts the
// requested one in state Priming. False with err set when the decoder cannot be started (the
// spawn error) or the stream asks for a plugin link ("The plugin link is not set up for this
// file": this server has none); the previous stream has been stopped then.
bool startStream(const StreamRequest& request, std::string& err);

// [frame loop or status thread, gStatusMutex held] Ends the stream: the callback is out of
// its data once this returns, the decoder is killed and reaped, the ring and the stream's
// flags are reset. Harmless without a stream.
void stopStream();

}  // namespace lm
