// Block processing: every chain in key order over its own planes, then the channels no chain
// claims are delayed to the total latency. Nothing here allocates.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/thread_checks.h"
#include "engine/engine.h"
#include "engine/interleave.h"

namespace lm {
namespace {

// The asserts pin each constant to one exact float, so scaling plane 0 up and back down uses a
// fixed pair.
constexpr float kSqrt2 = 1.4142135f;
constexpr float kInvSqrt2 = 0.70710677f;
static_assert(std::bit_cast<uint32_t>(kSqrt2) == 0x3FB504F3);
static_assert(std::bit_cast<uint32_t>(kInvSqrt2) == 0x3F3504F3);

// True for an empty list.
bool allBelow(const std::vector<uint32_t>& channels, uint32_t limit) {
  return std::all_of(channels.begin(), channels.end(), [&](uint32_t ch) { return ch < limit; });
}

void copyPlane(const float* from, float* to, uint32_t frames) {
  std::memcpy(to, from, sizeof(float) * frames);
}

}  // namespace

// Sizes the scratch banks, prepares each insert's plugin with its widths, then relatches so
// latencies and delays match the prepared plugins. A failing plugin is dropped; only the last
// failure's error survives as the warning, and the return is false when any failed.
bool Engine::prepare(double sampleRate, uint32_t maxFrames, uint32_t channels,
                     std::string& warning, bool offline) {
  sampleRate_ = sampleRate;
  offline_ = offline;
  // A host maximum of 32 gives 64-frame planes; larger ones are capped at kMaxSubBlockFrames.
  maxFrames_ = std::clamp<uint32_t>(maxFrames, 64, kMaxSubBlockFrames);
  numChannels_ = channels;
  // Each pointer array is refilled because assign may reallocate its bank's planes.
  for (auto [bank, pointers] : {std::pair{&workPlanes_, &work_}, std::pair{&reorderPlanes_, &reorder_},
                                std::pair{&dryPlanes_, &dry_}}) {
    for (uint32_t k = 0; k < kMaxChainChannels; ++k) {
      (*bank)[k].assign(maxFrames_, 0.0f);
      (*pointers)[k] = (*bank)[k].data();
    }
  }
  channelDelays_.assign(numChannels_, DelayLine{});

  warning.clear();
  for (auto& [key, chain] : chains_) {
    for (size_t p = 0; p < chain.inserts.size(); ++p) {
      Insert& insert = chain.inserts[p];
      if (!insert.plugin) continue;
      // The input width is set before the plugin prepares; its output width is read back only on
      // success.
      insert.inChannels = insertInWidth(chain, p);
      insert.plugin->setOffline(offline_);
      applyLayouts(chain, p, *insert.plugin);
      std::string error;
      if (insert.plugin->prepare(sampleRate_, maxFrames_, insert.inChannels,
                                 insertOutWidth(chain, p), error)) {
        insert.outChannels = insert.plugin->outChannels();
      } else {
        warning = insert.plugin->name() + ": " + error;
        // The insert stays in its chain with no plugin: runChain skips it and compensate gives it
        // zero latency.
        insert.plugin.reset();
      }
    }
  }
  relatch();
  return warning.empty();
}

void Engine::process(float* interleaved, uint32_t channels, uint32_t frames, double position,
                     const float* mixParams) {
  LM_AUDIO_THREAD_SCOPE();
  // A block of another width is left untouched.
  if (channels != numChannels_) return;
  if (chains_.empty() && latency() == 0) return;
  // A plugin latency change is taken up before any of this block is processed.
  watchLatency();
  // Sub-blocks never exceed the planes; mix ramps still span the whole block.
  for (uint32_t offset = 0; offset < frames;) {
    // Example: 1000 frames with 256-frame planes run as 256, 256, 256 and 232, each told its
    // offset and the full 1000.
    const uint32_t n = std::min(frames - offset, maxFrames_);
    processSubBlock(interleaved + static_cast<size_t>(offset) * channels, n,
                    position < 0 ? position : position + offset, mixParams, offset, frames);
    offset += n;
  }
}

// Idle chains and chains naming any channel outside the block are skipped. A mix chain with a
// source out of range is skipped too, never run on its own channels.
ChainRun Engine::howChainRuns(const Chain& chain) const {
  if (chain.idle) return ChainRun::kSkipped;
  if (!allBelow(chain.channels, numChannels_) || !allBelow(chain.outChannels, numChannels_)) return ChainRun::kSkipped;
  if (!chain.mixActive) return ChainRun::kOwnChannels;
  return allBelow(chain.mixFrom, numChannels_) ? ChainRun::kMixBus : ChainRun::kSkipped;
}

void Engine::processSubBlock(float* block, uint32_t frames, double position,
                             const float* mixParams, uint32_t offset, uint32_t totalFrames) {
  // Key order matters: a later chain reads what earlier chains wrote, the same walk compensate
  // makes.
  for (auto& [key, chain] : chains_) {
    switch (howChainRuns(chain)) {
      case ChainRun::kOwnChannels:
        processChain(chain, block, frames, position);
        break;
      case ChainRun::kMixBus:
        runMixBus(chain, work_.data(), block, numChannels_, frames, position, mixParams, offset,
                  totalFrames);
        break;
      case ChainRun::kSkipped:
        break;
    }
  }
  if (latency() != 0) delayUnclaimed(block, frames);  // without latency nothing is late
}

void Engine::processChain(Chain& chain, float* block, uint32_t frames, double position) {
  const size_t count = chain.channels.size();
  readChannels(block, numChannels_, chain.channels, work_.data(), frames);
  chain.sourceDelay.run(work_.data(), frames);  // channels left less late by earlier chains wait
  // Plane 0 is raised by the square root of two for the plugins and lowered again afterwards
  // unless a decoder consumed it.
  if (chain.fumaInput) scalePlane(work_[0], frames, kSqrt2);
  // The dry copy is taken after source alignment, returned to its original level and delayed by
  // the chain's latency; input gains come later, so the kept input never carries them.
  if (chain.keepInputs && chain.decoderWidth != 0) {
    for (size_t i = 0; i < count; ++i) copyPlane(work_[i], dry_[i], frames);
    if (chain.fumaInput) scalePlane(dry_[0], frames, kInvSqrt2);
    chain.keepDelay.run(dry_.data(), frames);
  }
  if (!chain.gainTarget.empty()) applyInputGains(chain, frames);
  runChain(chain, work_.data(), frames, position);
  if (chain.fumaInput && !chain.decoderRuns()) scalePlane(work_[0], frames, kInvSqrt2);
  // Without a decoder the planes are padded before writing; a decoder's outputs are padded on
  // their engine channels after the fold-down.
  if (chain.decoderWidth == 0) {
    chain.outputDelay.run(work_.data(), frames);
    writeChannels(block, numChannels_, chain.channels, work_.data(), frames);
  } else {
    writeDecoded(chain, block, frames);
    delayDecoderOutputs(chain, block, frames);
  }
}

// Gains ramp linearly over the first sub-block after a change, then hold; once every target
// is unity the stage switches itself off.
void Engine::applyInputGains(Chain& chain, uint32_t frames) {
  const size_t count = chain.channels.size();
  // With a target list of the wrong size no gain is applied and the targets are kept.
  if (chain.gainTarget.size() != count) return;
  for (size_t i = 0; i < count; ++i) {
    // A channel with no current gain starts from unity.
    const float current = i < chain.gainCurrent.size() ? chain.gainCurrent[i] : 1.0f;
    const float target = chain.gainTarget[i];
    float* plane = work_[i];
    if (current == target) {
      if (target != 1.0f) scalePlane(plane, frames, target);
      continue;
    }
    const float step = target - current;
    for (uint32_t j = 0; j < frames; ++j) {
      plane[j] *= current + static_cast<float>(j + 1) * step / static_cast<float>(frames);
    }
  }
  // Current now equals target, so the next call only holds.
  chain.gainCurrent.assign(chain.gainTarget.begin(), chain.gainTarget.end());
  if (std::all_of(chain.gainTarget.begin(), chain.gainTarget.end(), [](float g) { return g == 1.0f; })) {
    chain.gainTarget.clear();
  }
}

void Engine::writeDecoded(const Chain& chain, float* block, uint32_t frames) {
  const size_t count = chain.channels.size();
  // Unless a running decoder keeps its dry inputs, scatterDecoded does the writing.
  if (!chain.keepInputs || !chain.decoderRuns()) {
    scatterDecoded(chain, work_.data(), block, numChannels_, frames);
    return;
  }
  // Keep-inputs decoder: the input channels stay dry, the decoded planes go to outChannels.
  const uint32_t decoded = chain.decodedWidth();
  for (size_t i = 0; i < count; ++i) writeChannel(block, numChannels_, chain.channels[i], dry_[i], frames);
  for (size_t k = 0; k < chain.outChannels.size(); ++k) {
    if (k < decoded) {
      writeChannel(block, numChannels_, chain.outChannels[k], work_[k], frames);
    } else {
      fillChannel(block, numChannels_, chain.outChannels[k], 0.0f, frames);
    }
  }
}

// A decoder's outputs mix its planes in the fold-down, so each output is delayed on its
// engine channel once written.
void Engine::delayDecoderOutputs(Chain& chain, float* block, uint32_t frames) {
  const size_t count = chain.channels.size();
  for (size_t i = 0; i < chain.outputDelay.lines.size(); ++i) {
    // Line i covers the chain's channels, then its raw outputs, in the order forEachOutput
    // assigns.
    const uint32_t ch = i < count ? chain.channels[i] : chain.outChannels[i - count];
    delayChannel(block, ch, chain.outputDelay.lines[i], frames);
  }
}

void Engine::delayUnclaimed(float* block, uint32_t frames) {
  for (uint32_t ch = 0; ch < numChannels_; ++ch) {
    if (!claimed_[ch]) delayChannel(block, ch, channelDelays_[ch], frames);
  }
}

void Engine::delayChannel(float* block, uint32_t channel, DelayLine& line, uint32_t frames) {
  if (line.buf.empty()) return;
  // work_[0] is scratch here, so this runs only once the chain's planes are written out.
  readChannel(block, numChannels_, channel, work_[0], frames);
  line.run(work_[0], frames);
  writeChannel(block, numChannels_, channel, work_[0], frames);
}

void Engine::runChain(Chain& chain, float* const* planes, uint32_t frames, double position) {
  // A decoder chain cannot run its later inserts without its decoder: the whole chain is
  // replaced by its bypass delay then.
  if (chain.bypass || (chain.decoderWidth != 0 && !chain.decoderRuns())) {
    chain.bypassDelay.run(planes, frames);
  } else {
    // Chains without orders (nearly all) hand their planes straight to every plugin.
    const bool reordered = !chain.inOrder.empty() || !chain.outOrder.empty();
    for (Insert& insert : chain.inserts) {
      if (!insert.plugin) continue;
      if (insert.bypass) {
        insert.bypassDelay.run(planes, frames);
      } else if (reordered) {
        runInsert(chain, &insert - chain.inserts.data(), insert, planes, frames, position);
      } else {
        insert.plugin->process(planes, frames, position);
      }
    }
  }
}

void Engine::runInsert(const Chain& chain, size_t index, Insert& insert, float* const* planes,
                       uint32_t frames, double position) {
  const bool decodedLayout = !chain.outLayout.empty();
  // The first insert reads in inOrder; once a decoded layout is set, later inserts read and every
  // insert writes in outOrder.
  const std::vector<uint32_t>& inOrder = index != 0 && decodedLayout ? chain.outOrder : chain.inOrder;
  const std::vector<uint32_t>& outOrder = decodedLayout ? chain.outOrder : chain.inOrder;
  if (inOrder.empty() && outOrder.empty()) {
    insert.plugin->process(planes, frames, position);
  } else {
    runReordered(chain, index, *insert.plugin, inOrder, outOrder, planes, frames, position);
  }
}

// Orders map plugin channel j to plane order[j]; planes the order does not name follow in
// ascending index, and outputs are moved back so output u lands in plane outOrder[u].
void Engine::runReordered(const Chain& chain, size_t index, PluginInstance& plugin,
                          const std::vector<uint32_t>& inOrder, const std::vector<uint32_t>& outOrder,
                          float* const* planes, uint32_t frames, double position) {
  const uint32_t inWidth = insertInWidth(chain, index);
  const uint32_t outWidth = insertOutWidth(chain, index);
  const uint32_t span = std::min(std::max(inWidth, outWidth), kMaxChainChannels);

  PlanePointers list{};
  uint64_t used = 0;
  uint32_t filled = 0;
  // inOrder is used only when it names exactly inWidth planes.
  if (inOrder.size() == inWidth && inWidth != 0) {
    for (; filled < inWidth; ++filled) {
      list[filled] = planes[inOrder[filled]];
      used |= uint64_t{1} << inOrder[filled];
    }
  }
  // Example: inOrder {2, 0} gives the plugin planes 2, 0, then 1, 3, 4 and onward.
  for (uint32_t plane = 0; filled < kMaxChainChannels; ++plane) {
    if ((used & (uint64_t{1} << plane)) == 0) list[filled++] = planes[plane];
  }

  plugin.process(list.data(), frames, position);

  if (outWidth == 0) return;
  // A full output order moves output u to reorder_[outOrder[u]]; otherwise, if the plugin saw the
  // planes in another order, outputs return in the order it wrote them.
  if (outOrder.size() == outWidth) {
    for (uint32_t u = 0; u < outWidth; ++u) copyPlane(list[u], reorder_[outOrder[u]], frames);
  } else if (!std::equal(list.begin(), list.begin() + span, planes)) {
    for (uint32_t l = 0; l < outWidth; ++l) copyPlane(list[l], reorder_[l], frames);
  } else {
    // The plugin saw the planes in place, so its outputs already sit where they belong.
    return;
  }
  // Results are staged in reorder_ because the list's planes are the same planes written here, and
  // copying straight back could overwrite an output not yet moved.
  for (uint32_t t = 0; t < outWidth; ++t) copyPlane(reorder_[t], planes[t], frames);
}

}  // namespace lm
