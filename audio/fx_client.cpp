#include "audio/fx_client.h"

#include <algorithm>
#include <cstring>

#include "audio/lane_output.h"

namespace lm {
namespace {

constexpr uint32_t kStallBlocks = 400;  // consecutive late blocks that abandon the link

}  // namespace

// Enough silence has followed the file for the host's latency to come out: the latency the
// host reports now (it may have grown since the stream was aligned), and no less than the
// one the stream is aligned to.
bool FxClient::tailFlushed() const {
  const uint32_t reported = region.header->latency.load(std::memory_order_relaxed);
  const uint32_t aligned = latched.load(std::memory_order_relaxed) ? latency.load(std::memory_order_relaxed) : 0;
  return tail >= std::max(reported, aligned);
}

// No slot can take another block: blocks in flight are at the lead, or the next slot is still
// the host's or the callback's.
bool FxClient::inFlightFull(uint64_t consumed) const {
  const uint64_t reusable = std::min(consumed, read);
  return written - read >= lead || written >= reusable + region.layout.slots;
}

// Fills a block of `frames` frames and `lanes` lanes from the ring; at the end of the file
// with what is left and silence, and then with silence until the latency's tail is out. False
// when there is nothing to submit yet.
bool FxClient::fillBlock(float* samples, uint32_t frames, uint32_t lanes) {
  const uint32_t channels = feed_.fileChannels;
  // Read before the ring: once the decoder is done, the ring holds all there will be.
  const bool decoderDone = feed_.decoderDone.load(std::memory_order_acquire);
  const size_t available = feed_.ring.available() / channels;
  uint32_t take = frames;
  if (available < frames || draining) {
    if (!decoderDone || (draining && tailFlushed())) return false;
    take = draining ? 0 : uint32_t(available);
    tail = draining ? tail + frames : frames - take;
    draining = true;
  }
  feed_.ring.read(samples, size_t(take) * channels);
  std::fill(samples + size_t(take) * channels, samples + size_t(frames) * lanes, 0.0f);
  if (lanes > channels) widenFrames(samples, frames, channels, lanes);
  return true;
}

float* FxClient::historyOf(uint64_t block) const {
  const FxLayout& layout = region.layout;
  return history + (block % layout.slots) * layout.frames * layout.channels;
}

// Submits blocks until the lead is reached, a slot is still in use or the ring has nothing
// more; wakes the host once when anything was submitted.
void FxClient::submit() {
  const FxLayout& layout = region.layout;
  const size_t blockFloats = size_t(layout.frames) * layout.channels;
  const uint64_t consumed = hostConsumed();
  bool submitted = false;
  while (!abandoned && !inFlightFull(consumed)) {
    const FxSlot slot = region.slot(written);
    if (!fillBlock(slot.samples, layout.frames, layout.channels)) break;
    std::memcpy(historyOf(written), slot.samples, blockFloats * sizeof(float));
    for (uint32_t lane = 0; lane < layout.channels; ++lane) {
      LaneMixParams params{feed_.mixer.gainTarget(lane), {}};
      std::memcpy(params.coef, feed_.mixer.fxCoef(lane), sizeof params.coef);
      std::memcpy(slot.mixParams + size_t(lane) * kLaneMixParams, &params, sizeof params);
    }
    *slot.position = time;
    time += layout.frames;
    ++written;
    region.header->written.store(written, std::memory_order_release);
    submitted = true;
  }
  if (submitted) region.post();
}

// The host is given up on: nothing more is submitted, what is in flight plays as it is.
void FxClient::abandon() {
  abandoned = true;
  stalled.store(true, std::memory_order_release);
}

// Decides how block `read` plays as the callback comes to it; false when playback must wait
// for it (late before the stream's first frame).
bool FxClient::enterBlock(bool begun, uint32_t frameCount) {
  if (hostConsumed() > read) {
    dry = false;
    late = 0;
    if (!latched.load(std::memory_order_relaxed)) {
      const uint32_t hostLatency = region.header->latency.load(std::memory_order_relaxed);
      skip = hostLatency;
      latency.store(hostLatency, std::memory_order_relaxed);
      latched.store(true, std::memory_order_release);
    }
    return true;
  }
  if (!begun && !abandoned) {
    // Nothing has been heard yet: wait rather than start dry, but not for ever.
    late += (frameCount + region.layout.frames - 1) / region.layout.frames;
    if (late < kStallBlocks) return false;
    abandon();
  }
  dry = true;
  if (!abandoned) {
    feed_.xruns.fetch_add(1, std::memory_order_relaxed);
    if (++late >= kStallBlocks) abandon();
  }
  return true;
}

uint32_t FxClient::play(LaneOutput& output, float* out, uint32_t frameCount, bool started) {
  const FxLayout& layout = region.layout;
  // A host that cut the region short left zeros where its blocks were: nothing to wait for.
  if (!abandoned && region.broken()) abandon();
  submit();
  uint32_t produced = 0;
  while (produced < frameCount && read < written) {
    if (!active.load(std::memory_order_relaxed)) return produced;  // detached meanwhile
    if (offset == 0 && !enterBlock(started || produced > 0, frameCount)) break;
    const uint32_t left = layout.frames - offset;
    uint32_t n;
    if (skip > 0) {
      n = std::min(skip, left);
      skip -= n;
    } else {
      n = std::min(frameCount - produced, left);
      const float* block = dry ? historyOf(read) : region.slot(read).samples;
      output.emit(out, produced, block + size_t(offset) * layout.channels, n);
      produced += n;
    }
    offset += n;
    if (offset == layout.frames) {
      offset = 0;
      ++read;
    }
  }
  submit();
  // Every slot still the host's and nothing left to play: it has stopped taking blocks.
  if (!abandoned && read == written && written >= hostConsumed() + layout.slots) abandon();
  if (abandoned && read == written) active.store(false);
  return produced;
}

Shortfall FxClient::shortfall() const {
  if (read != written) return Shortfall::kNone;
  return draining && tailFlushed() ? Shortfall::kEnded : Shortfall::kUnderrun;
}

}  // namespace lm
