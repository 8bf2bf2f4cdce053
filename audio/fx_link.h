#pragma once
// The audio output server's end of the plugin link: the shared-memory region it creates for
// a plugin-host server to attach to ("fxCreate"), a stream armed to go through it ("play"
// with "fx"), and the link turned off for the current stream ("fxDetach"). The region is
// this server's: it removes the names when it replaces or drops it. What the callback does
// with the region is audio/fx_playback.h.

#include <cstdint>
#include <string>

namespace lm {

inline constexpr uint32_t kFxBlockFrames = 64;
inline constexpr uint32_t kFxSlots = 64;

// [frame loop, gStatusMutex held] Stops the stream and replaces the region by a new one of
// `channels` channels, kFxBlockFrames frames a block and kFxSlots slots, named
// "/lmfx-<pid>-<serial>" (the serial counts from 1). The first one also removes the regions
// of that form that processes no longer running left. Errors: "Bad channel count" (not 1 to
// 128), "Could not create the plugin link: <reason>".
bool createFxLink(uint32_t channels, std::string& name, std::string& err);

// [frame loop, gStatusMutex held, the stream stopped and set up for its lanes] Sends the next
// stream through the region from timeline position `startFrame`, once the host has finished
// the previous stream's blocks (200 ms at most) and both counters are back to 0. Errors: "The
// plugin link is not set up for this file" (no region, or one not g.mixLanes wide), "The
// plugin sandbox is not attached" (no consumer loop runs on it).
bool armFxLink(double startFrame, std::string& err);

// [frame loop] The current stream leaves the link: once this returns the callback plays
// straight from the ring, from wherever it stands. The region stays for later streams.
void detachFxLink();

// [frame loop, gStatusMutex held, no stream] Drops the region and removes its names.
void destroyFxLink();

// [control thread, the callback out of the stream] Every client field back to its idle value.
void resetFxClient();

}  // namespace lm
