#pragma once
// Offline rendering of a whole file through a chain of plugins in a plugin-host server.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/chain_setup.h"
#include "client/host_client.h"
#include "client/wav_file.h"

namespace lm {

struct RenderOptions {
  uint32_t blockFrames = 512;  // frames per plugin call: the server is prepared with this size
  // Blocks travel through a render region (client/render_region.h) unless this forces the
  // pipe; where no region can be set up, through the pipe all the same.
  bool pipe = false;
  std::function<void(const std::string& reason)> fellBack{};  // why the pipe was used instead
  std::function<void(double fraction)> progress{};  // called as blocks come back
};

// "ID[@SETTINGS_FILE]", as the render command takes it: the plugin id and the path of a file
// with its saved settings (empty when none). Only an '@' after the class id separates them,
// so module and settings paths may contain '@' themselves.
std::pair<std::string, std::string> splitInsertArgument(const std::string& argument);

// Prepares the server for the file, sets one chain over all its channels (or, when a plugin
// cannot run on them linked, one chain per channel: setUpChains) and sends the file through
// it. Each audio frame on the pipe, or each slot of the region, carries several blocks, which
// the server cuts into blockFrames-sized plugin calls, so the cost of each hand-over is shared
// by them; the plugins see the same calls either way. The chain's latency is rendered past the
// end and dropped from the start, so the output lines up with the input and has the same
// length.
bool renderFile(HostClient& host, const WavData& input, const std::vector<RenderInsert>& inserts,
                const RenderOptions& options, WavData& output, std::string& error);

}  // namespace lm
