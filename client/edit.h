#pragma once
// A plugin's editor opened through a server until the user closes it (lmctl edit).

#include <functional>
#include <string>

#include "client/chain_setup.h"
#include "client/host_client.h"

namespace lm {

// Loads the plugin (with insert.state restored, when set) into a stereo chain it can take: one
// linked chain, or one chain per channel for a mono-only plugin (setUpChains). Opens the editor
// of the instance on channel 0 and returns once the server reports it closed, however the
// window went; `state` is then the plugin's settings as "getState" gives them. Events that
// arrive meanwhile (the transport key's among them) go to onEvent. False with error set when
// the plugin does not load or the server ends first. [the calling thread owns `host`]
bool editPlugin(HostClient& host, const RenderInsert& insert, const std::function<void(const Json&)>& onEvent,
                std::string& state, std::string& error);

}  // namespace lm
