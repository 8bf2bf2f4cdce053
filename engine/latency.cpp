// Latency compensation. Chains run in key order, each reading its inputs at whatever latency
// the chains before it left them and writing its outputs that late plus its own latency.
// relatch follows the same walk: every chain aligns its inputs to the latest of them, and
// every channel is brought to the total latency at its last stop in the block (the chain
// that writes it last, or the mix bus that reads it last), or at the end of the block when no
// chain writes it. So every channel leaves the engine exactly the total latency late, and
// bypassing, which swaps a part for a delay of its latency, never changes timing.
#include <algorithm>

#include "engine/engine.h"

namespace lm {
namespace {

// Visits every engine channel a running chain writes as (output index, channel): its
// channels, then a decoder's raw outputs, which a mix bus does not write.
template <typename Visit>
void forEachOutput(const Chain& chain, ChainRun run, Visit visit) {
  size_t index = 0;
  for (uint32_t ch : chain.channels) visit(index++, ch);
  if (run == ChainRun::kMixBus) return;
  for (uint32_t ch : chain.outChannels) visit(index++, ch);
}

size_t outputCount(const Chain& chain, ChainRun run) {
  return chain.channels.size() + (run == ChainRun::kMixBus ? 0 : chain.outChannels.size());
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
  compensate();
  if (latency() != before) latencyChanged_.store(true);
}

void Engine::relatch() {
  compensate();
  reserveDelayHeadroom();
}

void Engine::compensate() {
  watched_.clear();  // keeps its capacity: inside process the plugins are the same
  for (auto& [key, chain] : chains_) {
    for (Insert& insert : chain.inserts) {
      insert.latency = insert.plugin ? insert.plugin->latencySamples() : 0;
      if (insert.plugin) watched_.push_back({insert.plugin.get(), insert.latency});
    }
  }
  chanLatency_.assign(numChannels_, 0);
  lastStop_.assign(numChannels_, ChannelStop{});
  claimed_.assign(numChannels_, false);
  for (auto& [key, chain] : chains_) followChain(chain);

  uint32_t total = 0;
  for (uint32_t ch = 0; ch < numChannels_; ++ch) {
    if (claimed_[ch]) total = std::max(total, chanLatency_[ch]);
  }
  latency_.store(total, std::memory_order_relaxed);
  for (auto& [key, chain] : chains_) sizeChainDelays(chain, total);
  for (uint32_t ch = 0; ch < numChannels_; ++ch) channelDelays_[ch].setLength(claimed_[ch] ? 0 : total);
}

// Lines that can lengthen inside process: those of the chains that run, and of the channels
// no chain writes.
void Engine::reserveDelayHeadroom() {
  for (auto& [key, chain] : chains_) {
    if (howChainRuns(chain) == ChainRun::kSkipped) continue;
    for (MultiDelay* delay : {&chain.bypassDelay, &chain.outputDelay, &chain.sourceDelay, &chain.keepDelay,
                              &chain.directDelay}) {
      delay->reserveHeadroom();
    }
    for (Insert& insert : chain.inserts) insert.bypassDelay.reserveHeadroom();
  }
  for (uint32_t ch = 0; ch < numChannels_; ++ch) {
    if (!claimed_[ch]) channelDelays_[ch].reserveHeadroom();
  }
}

// One step of the block walk: the chain's inputs are aligned to the latest of them, and its
// outputs are left that late plus its own latency.
void Engine::followChain(Chain& chain) {
  const ChainRun run = howChainRuns(chain);
  chain.inputLatency = 0;
  if (run == ChainRun::kSkipped) return;
  const std::vector<uint32_t>& inputs = run == ChainRun::kMixBus ? chain.mixFrom : chain.channels;
  for (uint32_t ch : inputs) chain.inputLatency = std::max(chain.inputLatency, chanLatency_[ch]);
  chain.sourceDelay.lines.resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    chain.sourceDelay.lines[i].setLength(chain.inputLatency - chanLatency_[inputs[i]]);
    if (run == ChainRun::kMixBus) lastStop_[inputs[i]] = {&chain, i, true};
  }
  const uint32_t outputLatency = chain.inputLatency + chain.latency();
  forEachOutput(chain, run, [&](size_t index, uint32_t ch) {
    chanLatency_[ch] = outputLatency;
    lastStop_[ch] = {&chain, index, false};
    claimed_[ch] = true;
  });
}

void Engine::sizeChainDelays(Chain& chain, uint32_t total) {
  const ChainRun run = howChainRuns(chain);
  if (run == ChainRun::kSkipped) return;
  const uint32_t own = chain.latency();
  const uint32_t width = chain.planes();

  const uint32_t padToTotal = total - (chain.inputLatency + own);
  chain.outputDelay.lines.resize(outputCount(chain, run));
  forEachOutput(chain, run, [&](size_t index, uint32_t ch) {
    const bool lastStop = lastStop_[ch] == ChannelStop{&chain, index, false};
    chain.outputDelay.lines[index].setLength(lastStop ? padToTotal : 0);
  });
  // A source read last by this bus is brought to the total in place, unless no chain writes
  // it: then it is delayed with the other unclaimed channels at the end of the block.
  const size_t sources = run == ChainRun::kMixBus ? chain.mixFrom.size() : 0;
  chain.directDelay.lines.resize(sources);
  for (size_t i = 0; i < sources; ++i) {
    const uint32_t source = chain.mixFrom[i];
    const bool lastStop = claimed_[source] && lastStop_[source] == ChannelStop{&chain, i, true};
    chain.directDelay.lines[i].setLength(lastStop ? total - chanLatency_[source] : 0);
  }

  chain.bypassDelay.setLength(own, width);
  // The kept dry input waits for the decoded outputs; both are then brought to the total.
  const bool keepsInputs = chain.keepInputs && chain.decoderWidth != 0;
  chain.keepDelay.setLength(own, keepsInputs ? chain.channels.size() : 0);
  for (Insert& insert : chain.inserts) {
    const uint32_t lines = std::min(std::max(insert.inChannels, insert.outChannels), kMaxChainChannels);
    insert.bypassDelay.setLength(insert.latency, lines);
  }
}

}  // namespace lm
