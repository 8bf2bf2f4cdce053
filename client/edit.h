#pragma once
// A plugin's editor opened through a server until the user closes it (lmctl edit).

#include <functional>
#include <string>

#include "client/host_client.h"

namespace lm {

// Loads the plugin into chain 0 of `host` (stereo), opens its editor and returns once the
// server reports it closed. Events that arrive meanwhile (the transport key's among them) go
// to onEvent. False with error set when the plugin does not load or the server ends first.
bool editPlugin(HostClient& host, const std::string& pluginId, const std::function<void(const Json&)>& onEvent,
                std::string& error);

}  // namespace lm
