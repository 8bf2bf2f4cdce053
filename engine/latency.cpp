// Latency compensation: every channel, processed or not, leaves the engine exactly the total
// latency late, and bypassing never changes timing.
#include <algorithm>

#include "engine/chain_key.h"
#include "engine/engine.h"

namespace lm {
namespace {

bool isPlain(const Chain& chain) { return !chain.isGroup && !chain.mixActive && !chain.secondStage; }

// Chains that take their input from other channels' outputs rather than feeding them.
bool takesInputs(const Chain& chain) {
  return !chain.secondStage && (chain.isGroup || chain.mixActive);
}

// A bypassed second-stage chain still runs, on its bypass delay: bypassing never changes timing.
bool runsSecondStage(const Chain& chain) { return chain.secondStage && !chain.idle; }

bool hasChannel(const Chain& chain, uint32_t channel) {
  return std::find(chain.channels.begin(), chain.channels.end(), channel) != chain.channels.end();
}

}  // namespace

uint32_t Engine::channelLatency(uint32_t key) const {
  const Chain* chain = findChain(key);
  return chain ? chain->inputLatency + chain->latency() : 0;
}

bool Engine::pollLatencies() const {
  return std::any_of(watched_.begin(), watched_.end(), [](const WatchedPlugin& watched) {
    return watched.plugin->latencySamples() != watched.latency;
  });
}

void Engine::watchLatency() {
  if (!pollLatencies()) return;
  const uint32_t before = latency();
  relatch();
  if (latency() != before) latencyChanged_.store(true);
}

void Engine::relatch() {
  watched_.clear();  // keeps its capacity: a relatch inside process allocates nothing here
  for (auto& [key, chain] : chains_) {
    for (Insert& insert : chain.inserts) {
      insert.latency = insert.plugin ? insert.plugin->latencySamples() : 0;
      if (insert.plugin) watched_.push_back({insert.plugin.get(), insert.latency});
    }
    if (isPlain(chain)) chain.inputLatency = 0;  // a mix chain may just have lost its sources
  }
  chanLatency_.assign(numChannels_, 0);
  covered_.assign(numChannels_, false);
  linkSecondStages();

  uint32_t total = 0;
  for (auto& [key, chain] : chains_) {
    if (chain.idle || !isPlain(chain)) continue;
    const uint32_t own = chain.latency();
    total = std::max(total, own);
    for (uint32_t ch : chain.channels) {
      if (ch < numChannels_) chanLatency_[ch] = std::max(chanLatency_[ch], own);
    }
  }
  for (auto& [key, chain] : chains_) {
    if (chain.idle || !takesInputs(chain)) continue;
    chain.inputLatency = coverInputs(chain.mixActive ? chain.mixFrom : chain.channels);
    total = std::max(total, chain.inputLatency + chain.latency());
  }
  for (auto& [key, chain] : chains_) {
    if (!runsSecondStage(chain)) continue;
    if (chain.linked) {
      // The base chain leaves its output uncompensated, so this chain starts where it ends.
      const Chain& base = chains_.at(baseChainKey(key));
      chain.inputLatency = base.latency() + (takesInputs(base) ? base.inputLatency : 0);
    } else {
      chain.inputLatency = coverInputs(chain.channels);
    }
    total = std::max(total, chain.inputLatency + chain.latency());
  }
  latency_.store(total, std::memory_order_relaxed);

  claimed_.assign(numChannels_, false);
  for (auto& [key, chain] : chains_) {
    if (chain.idle) continue;
    sizeChainDelays(chain, total);
  }
  for (DelayLine& line : channelDelays_) line.setLength(total);
}

void Engine::linkSecondStages() {
  for (auto& [key, chain] : chains_) chain.linked = chain.feedsSecondStage = false;
  for (auto& [key, chain] : chains_) {
    if (!runsSecondStage(chain)) continue;
    auto base = chains_.find(baseChainKey(key));
    if (base == chains_.end() || base->second.idle || base->second.decoderWidth != 0) continue;
    chain.linked = true;
    base->second.feedsSecondStage = true;
  }
}

// The latest of the sources' latencies; the sources become covered, that is compensated by
// the chain that takes them rather than by their own chains.
uint32_t Engine::coverInputs(const std::vector<uint32_t>& sources) {
  uint32_t latest = 0;
  for (uint32_t s : sources) {
    if (s >= numChannels_) continue;
    latest = std::max(latest, chanLatency_[s]);
    covered_[s] = true;
  }
  return latest;
}

void Engine::sizeChainDelays(Chain& chain, uint32_t total) {
  const uint32_t own = chain.latency();
  const uint32_t width = chain.planes();
  const uint32_t padToTotal = total - (chain.inputLatency + own);
  const std::vector<uint32_t>& sources = chain.mixActive ? chain.mixFrom : chain.channels;
  if (chain.secondStage || chain.mixActive || chain.isGroup) {
    chain.sourceDelay.lines.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      const bool aligned = chain.secondStage && chain.linked;
      chain.sourceDelay.lines[i].setLength(
          aligned || sources[i] >= numChannels_ ? 0 : chain.inputLatency - chanLatency_[sources[i]]);
    }
  }
  if (chain.secondStage) {
    chain.outputDelay.setLength(padToTotal, width);
  } else if (chain.mixActive) {
    chain.directDelay.lines.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
      chain.directDelay.lines[i].setLength(directDelayLength(chain, i, total));
    chain.outputDelay.setLength(chain.feedsSecondStage ? 0 : padToTotal, width);
  } else if (chain.isGroup) {
    chain.outputDelay.setLength(chain.feedsSecondStage ? 0 : padToTotal, width);
  } else {
    const bool compensatedDownstream =
        chain.feedsSecondStage || std::any_of(chain.channels.begin(), chain.channels.end(), [&](uint32_t ch) {
          return ch < numChannels_ && covered_[ch];
        });
    chain.outputDelay.setLength(compensatedDownstream ? 0 : total - own, width);
  }
  chain.bypassDelay.setLength(own, width);

  uint32_t keep = 0;
  if (chain.keepInputs && !chain.mixActive) {
    keep = total - (chain.isGroup || chain.secondStage ? chain.inputLatency : 0);
  }
  chain.keepDelay.setLength(keep, chain.channels.size());

  for (Insert& insert : chain.inserts) {
    const uint32_t lines = std::min(std::max(insert.inChannels, insert.outChannels), kMaxChainChannels);
    insert.bypassDelay.setLength(insert.latency, lines);
  }
  for (const std::vector<uint32_t>* list : {&chain.channels, &chain.outChannels}) {
    for (uint32_t ch : *list) {
      if (ch < numChannels_) claimed_[ch] = true;
    }
  }
}

// A mix source's own channel is brought to the total latency in place when a plain chain
// leaves it uncompensated. An idle chain does not count: its channels are unclaimed and
// already delayed by the engine. A source sent to several buses (or twice to one) is delayed
// by its last reader only: the earlier ones must still read it undelayed.
uint32_t Engine::directDelayLength(const Chain& mixChain, size_t index, uint32_t total) const {
  const uint32_t source = mixChain.mixFrom[index];
  if (source >= numChannels_ || mixSourceReadLater(mixChain, index)) return 0;
  const bool processed = std::any_of(chains_.begin(), chains_.end(), [&](const auto& entry) {
    const Chain& chain = entry.second;
    return !chain.idle && !chain.isGroup && !chain.mixActive && hasChannel(chain, source);
  });
  return processed ? total - chanLatency_[source] : 0;
}

// Whether a mix bus that runs after this one in the block, or a later entry of this one,
// reads the same source.
bool Engine::mixSourceReadLater(const Chain& mixChain, size_t index) const {
  const uint32_t source = mixChain.mixFrom[index];
  auto reads = [source](const Chain& chain, size_t from) {
    return std::find(chain.mixFrom.begin() + ptrdiff_t(from), chain.mixFrom.end(), source) != chain.mixFrom.end();
  };
  if (reads(mixChain, index + 1)) return true;
  bool after = false;
  for (const auto& [key, chain] : chains_) {
    if (after && howChainRuns(chain) == ChainRun::kMixBus && reads(chain, 0)) return true;
    after = after || &chain == &mixChain;
  }
  return false;
}

}  // namespace lm
