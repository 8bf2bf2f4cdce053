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
  double prebufferMs = 100;       // at most what the ring holds, about 4 s or more
  bool fx = false;                // through the plugin link
  double startFrame = 0;          // timeline position of the first frame, for the plugins
};

// [frame loop, gStatusMutex held, a device open] Stops the current stream and starts the
// requested one in state Priming, armed for the plugin link when it asks for it. False with
// err set when the link cannot take it (armFxLink's errors) or the decoder cannot be started
// (the spawn error); the previous stream has been stopped then.
bool startStream(const StreamRequest& request, std::string& err);

// [frame loop or status thread, gStatusMutex held] Ends the stream: the callback is out of
// its data once this returns, the decoder is killed and reaped, the ring, the stream's flags
// and the link client's state are reset. Harmless without a stream.
void stopStream();

}  // namespace lm
