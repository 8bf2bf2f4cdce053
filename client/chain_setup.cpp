/*
 * Sends "prepare" with the file's rate, channel count, block size and offline flag, then one
 * "setChain" under key 0 over every channel. Only when that linked chain has a refused insert on a
 * file of two or more channels are the chains redone one per channel, each keyed by its channel
 * number. A server error or an insert that does not load ends setup with its reason.
 */
#include "client/chain_setup.h"

#include <algorithm>

namespace lm {
namespace {

// Slot ids are positions from 1 as strings ("1", "2", …), which allLoaded maps back to an insert
// by subtracting 1.
Json setChain(HostClient& host, uint32_t key, const std::vector<uint32_t>& channels,
              const std::vector<RenderInsert>& inserts) {
  Json channelList = Json::makeArray();
  for (uint32_t c : channels) channelList.push(c);
  Json specs = Json::makeArray();
  for (size_t i = 0; i < inserts.size(); ++i)
    specs.push(Json{{"slotId", std::to_string(i + 1)}, {"pluginId", inserts[i].pluginId}, {"state", inserts[i].state}});
  return host.request(Json{{"cmd", "setChain"}, {"channel", key}, {"channels", channelList}, {"inserts", specs}});
}

// Whether every insert of a "setChain" reply is loaded; otherwise error names the first that
// is not (its plugin id and the server's reason).
bool allLoaded(const Json& chain, const std::vector<RenderInsert>& inserts, std::string& error) {
  if (chain.has("error")) {
    error = chain["error"].str();
    return false;
  }
  for (const Json& result : chain["inserts"].array()) {
    // An insert counts as failed when ok is false or when an error is present even with ok set.
    if (!result["ok"].boolVal || result.has("error")) {
      error = inserts[std::stoul(result["slotId"].str()) - 1].pluginId + ": " + result["error"].str();
      return false;
    }
  }
  return true;
}

bool anyRefused(const Json& chain) {
  const auto& results = chain["inserts"].array();
  return std::any_of(results.begin(), results.end(), [](const Json& result) { return !result["ok"].boolVal; });
}

}  // namespace

bool setUpChains(HostClient& host, const ChainFormat& format, const std::vector<RenderInsert>& inserts,
                 uint32_t& latency, std::string& error) {
  Json prepared = host.request(Json{{"cmd", "prepare"},
                                    {"sampleRate", format.sampleRate},
                                    {"maxFrames", format.blockFrames},
                                    {"channels", format.channels},
                                    {"offline", format.offline}});
  if (prepared.has("error")) {
    error = prepared["error"].str();
    return false;
  }
  std::vector<uint32_t> channels(format.channels);
  for (uint32_t c = 0; c < format.channels; ++c) channels[c] = c;
  Json chain = setChain(host, 0, channels, inserts);
  // A mono file never retries; otherwise chain c holds channel c alone, and the first channel
  // whose chain leaves an insert unloaded stops setup.
  if (format.channels > 1 && anyRefused(chain)) {
    for (uint32_t c = 0; c < format.channels; ++c) {
      chain = setChain(host, c, {c}, inserts);
      if (!allLoaded(chain, inserts, error)) return false;
    }
  } else if (!allLoaded(chain, inserts, error)) {
    return false;
  }
  // After the per-channel loop this is the latency in the last channel's reply.
  latency = uint32_t(chain["latency"].numVal);
  return true;
}

}  // namespace lm
