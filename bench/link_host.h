#pragma once
// The plugin-host server of the link benchmarks: prepared for 64-frame stereo blocks at
// 48 kHz, with one insert over both channels when given one, and attached to a region.

#include <memory>
#include <string>

#include "client/host_client.h"

namespace lm::bench {

inline constexpr uint32_t kLinkChannels = 2;
inline constexpr uint32_t kLinkFrames = 64;
inline constexpr double kLinkRate = 48000;

// Null with error set when it cannot be started or the insert does not load.
inline std::unique_ptr<HostClient> startLinkHost(const HostOptions& options, const std::string& pluginId,
                                                 std::string& error) {
  auto host = HostClient::start(options, error);
  if (!host) return nullptr;
  host->request(Json{{"cmd", "prepare"}, {"sampleRate", kLinkRate}, {"maxFrames", kLinkFrames}, {"channels", kLinkChannels}});
  if (pluginId.empty()) return host;
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "gain"}, {"pluginId", pluginId}});
  const Json chain = host->request(
      Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", Json::makeArray().push(0).push(1)}, {"inserts", inserts}});
  if (!chain["inserts"].array().at(0)["ok"].boolVal) {
    error = chain.dump();
    return nullptr;
  }
  return host;
}

// "attachShm" to `region`; false with error set.
inline bool attachLinkHost(HostClient& host, const std::string& region, std::string& error) {
  const Json attached = host.request(Json{{"cmd", "attachShm"}, {"name", region}, {"sampleRate", kLinkRate}});
  if (attached.has("error")) error = attached["error"].str();
  return !attached.has("error");
}

}  // namespace lm::bench
