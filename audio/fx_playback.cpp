#include "audio/fx_playback.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_state.h"
#include "audio/lane_output.h"

namespace lm {
namespace {

constexpr uint32_t kStallBlocks = 400;  // consecutive late blocks that abandon the link

uint64_t hostConsumed() { return g.fx->header->consumed.load(std::memory_order_acquire); }

// Enough silence has followed the file for the host's latency to come out: the latency the
// host reports now (it may have grown since the stream was aligned), and no less than the
// one the stream is aligned to.
bool tailFlushed() {
  const uint32_t reported = g.fx->header->latency.load(std::memory_order_relaxed);
  const uint32_t aligned = g.fxLatched.load(std::memory_order_relaxed) ? g.fxLatency.load(std::memory_order_relaxed) : 0;
  return g.fxTail >= std::max(reported, aligned);
}

// No slot can take another block: blocks in flight are at the lead, or the next slot is still
// the host's or the callback's.
bool inFlightFull(uint64_t consumed) {
  const uint64_t reusable = std::min(consumed, g.fxRead);
  return g.fxWrite - g.fxRead >= g.fxLead || g.fxWrite >= reusable + g.fx->layout.slots;
}

// Fills a block of `frames` frames and `lanes` lanes from the ring; at the end of the file
// with what is left and silence, and then with silence until the latency's tail is out. False
// when there is nothing to submit yet.
bool fillBlock(float* samples, uint32_t frames, uint32_t lanes) {
  const uint32_t channels = g.fileChannels;
  // Read before the ring: once the decoder is done, the ring holds all there will be.
  const bool decoderDone = g.decoderDone.load(std::memory_order_acquire);
  const size_t available = g.ring.available() / channels;
  uint32_t take = frames;
  if (available < frames || g.fxDraining) {
    if (!decoderDone || (g.fxDraining && tailFlushed())) return false;
    take = g.fxDraining ? 0 : uint32_t(available);
    g.fxTail = g.fxDraining ? g.fxTail + frames : frames - take;
    g.fxDraining = true;
  }
  g.ring.read(samples, size_t(take) * channels);
  std::fill(samples + size_t(take) * channels, samples + size_t(frames) * lanes, 0.0f);
  if (lanes > channels) widenFrames(samples, frames, channels, lanes);
  return true;
}

float* historyOf(uint64_t block) {
  const FxLayout& layout = g.fx->layout;
  return g.fxHistory.data() + (block % layout.slots) * layout.frames * layout.channels;
}

// Submits blocks until the lead is reached, a slot is still in use or the ring has nothing
// more; wakes the host once when anything was submitted.
void submitFx() {
  FxRegion& region = *g.fx;
  const FxLayout& layout = region.layout;
  const size_t blockFloats = size_t(layout.frames) * layout.channels;
  const uint64_t consumed = hostConsumed();
  bool submitted = false;
  while (!g.fxAbandoned && !inFlightFull(consumed)) {
    const FxSlot slot = region.slot(g.fxWrite);
    if (!fillBlock(slot.samples, layout.frames, layout.channels)) break;
    std::memcpy(historyOf(g.fxWrite), slot.samples, blockFloats * sizeof(float));
    for (uint32_t lane = 0; lane < layout.channels; ++lane) {
      LaneMixParams params{g.mixer.gainTarget(lane), {}};
      std::memcpy(params.coef, g.mixer.fxCoef(lane), sizeof params.coef);
      std::memcpy(slot.mixParams + size_t(lane) * kLaneMixParams, &params, sizeof params);
    }
    *slot.position = g.fxTime;
    g.fxTime += layout.frames;
    ++g.fxWrite;
    region.header->written.store(g.fxWrite, std::memory_order_release);
    submitted = true;
  }
  if (submitted) region.post();
}

// The host is given up on: nothing more is submitted, what is in flight plays as it is.
void abandon() {
  g.fxAbandoned = true;
  g.fxStalled.store(true, std::memory_order_release);
}

// Decides how block fxRead plays as the callback comes to it; false when playback must wait
// for it (late before the stream's first frame).
bool enterBlock(bool begun, uint32_t frameCount) {
  if (hostConsumed() > g.fxRead) {
    g.fxDry = false;
    g.fxLate = 0;
    if (!g.fxLatched.load(std::memory_order_relaxed)) {
      const uint32_t latency = g.fx->header->latency.load(std::memory_order_relaxed);
      g.fxSkip = latency;
      g.fxLatency.store(latency, std::memory_order_relaxed);
      g.fxLatched.store(true, std::memory_order_release);
    }
    return true;
  }
  if (!begun && !g.fxAbandoned) {
    // Nothing has been heard yet: wait rather than start dry, but not for ever.
    g.fxLate += (frameCount + g.fx->layout.frames - 1) / g.fx->layout.frames;
    if (g.fxLate < kStallBlocks) return false;
    abandon();
  }
  g.fxDry = true;
  if (!g.fxAbandoned) {
    g.xruns.fetch_add(1, std::memory_order_relaxed);
    if (++g.fxLate >= kStallBlocks) abandon();
  }
  return true;
}

}  // namespace

uint32_t playThroughFx(float* out, uint32_t frameCount) {
  const FxLayout& layout = g.fx->layout;
  // A host that cut the region short left zeros where its blocks were: nothing to wait for.
  if (!g.fxAbandoned && g.fx->broken()) abandon();
  submitFx();
  uint32_t produced = 0;
  while (produced < frameCount && g.fxRead < g.fxWrite) {
    if (!g.fxActive.load(std::memory_order_relaxed)) return produced;  // detached meanwhile
    if (g.fxOffset == 0 && !enterBlock(g.started || produced > 0, frameCount)) break;
    const uint32_t left = layout.frames - g.fxOffset;
    uint32_t n;
    if (g.fxSkip > 0) {
      n = std::min(g.fxSkip, left);
      g.fxSkip -= n;
    } else {
      n = std::min(frameCount - produced, left);
      const float* block = g.fxDry ? historyOf(g.fxRead) : g.fx->slot(g.fxRead).samples;
      emitFrames(out, produced, block + size_t(g.fxOffset) * layout.channels, n);
      produced += n;
    }
    g.fxOffset += n;
    if (g.fxOffset == layout.frames) {
      g.fxOffset = 0;
      ++g.fxRead;
    }
  }
  submitFx();
  // Every slot still the host's and nothing left to play: it has stopped taking blocks.
  if (!g.fxAbandoned && g.fxRead == g.fxWrite && g.fxWrite >= hostConsumed() + layout.slots) abandon();
  if (g.fxAbandoned && g.fxRead == g.fxWrite) g.fxActive.store(false);
  return produced;
}

Shortfall fxShortfall() {
  if (g.fxRead != g.fxWrite) return Shortfall::kNone;
  return g.fxDraining && tailFlushed() ? Shortfall::kEnded : Shortfall::kUnderrun;
}

}  // namespace lm
