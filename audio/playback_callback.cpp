#include "audio/playback_callback.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/audio_state.h"
#include "audio/fx_playback.h"
#include "audio/lane_output.h"
#include "audio/output_capture.h"

namespace lm {
namespace {

constexpr uint32_t kChunkFrames = 512;         // frames taken from the ring at a time
constexpr uint32_t kMeterPeriodFrames = 1280;  // the least a meter snapshot covers
// Enough for a chunk at the widest: 512 frames x 128 lanes, and 512 frames x 32 outputs.
constexpr size_t kScratchFloats = size_t(kChunkFrames) * kMixMaxRows;
constexpr size_t kMixScratchFloats = size_t(kChunkFrames) * kMixMaxOutputs;

bool moveState(uint32_t from, uint32_t to) { return g.state.compare_exchange_strong(from, to); }

// Plays what the ring holds from frame `produced` on, up to frameCount frames; returns the
// frames produced in all.
uint32_t playFromRing(float* out, uint32_t produced, uint32_t frameCount) {
  const uint32_t channels = g.fileChannels;
  while (produced < frameCount) {
    const size_t ready = g.ring.available() / channels;
    const uint32_t n = uint32_t(std::min<size_t>({frameCount - produced, kChunkFrames, ready}));
    if (n == 0) break;
    g.ring.read(g.scratch.data(), size_t(n) * channels);
    if (g.mixLanes > channels) widenFrames(g.scratch.data(), n, channels, g.mixLanes);
    emitFrames(out, produced, g.scratch.data(), n);
    produced += n;
  }
  return produced;
}

// The direct path fell short: the stream has ended when the decoder is done and the ring
// holds less than a frame, else it ran dry.
Shortfall ringShortfall() {
  const bool ended = g.decoderDone.load(std::memory_order_acquire) && g.ring.available() < g.fileChannels;
  return ended ? Shortfall::kEnded : Shortfall::kUnderrun;
}

void publishMeters() {
  MeterSnapshot& meters = g.meters;
  const Mixer& mixer = g.mixer;
  meters.rows = mixer.rows();
  for (uint32_t r = 0; r < meters.rows; ++r) {
    meters.pre[r] = mixer.preMeter(r);
    meters.post[r] = mixer.postMeter(r) * mixer.routingLevel(r);
  }
  meters.outs = mixer.outs();
  for (uint32_t k = 0; k < meters.outs; ++k) meters.out[k] = mixer.outMeter(k);
  g.mixer.clearMeters();
  g.meterFrames = 0;
  g.metersReady.store(true, std::memory_order_release);
}

// The stream's part of a period (state Priming or Running); returns the frames produced and
// sets `ended` when the stream has just ended.
uint32_t playStream(float* out, uint32_t frameCount, uint32_t state, bool& ended) {
  if (g.targets.takeFresh()) g.mixer.setTargets(g.targets.current());
  if (state == kPriming) {
    const bool decoderDone = g.decoderDone.load(std::memory_order_acquire);
    if (g.ring.available() / g.fileChannels < g.prebufferFrames && !decoderDone) return 0;
    if (!moveState(kPriming, kRunning)) return 0;
  }
  const bool throughFx = g.fx && g.fxActive.load();
  uint32_t produced = throughFx ? playThroughFx(out, frameCount) : 0;
  // A link left during the period (detached, abandoned) hands the rest of it to the ring.
  const bool linked = throughFx && g.fxActive.load(std::memory_order_relaxed);
  if (!linked) produced = playFromRing(out, produced, frameCount);

  if (produced > 0 && !g.started) {
    g.started = true;
    g.startFrames = g.playedFrames;
    g.primedAt.store(int64_t(g.playedFrames), std::memory_order_release);
  }
  g.playedFrames += produced;

  if (produced < frameCount) {
    const Shortfall shortfall = linked ? (g.started ? fxShortfall() : Shortfall::kNone) : ringShortfall();
    if (shortfall == Shortfall::kEnded) {
      ended = moveState(kRunning, kEnded);
    } else if (shortfall == Shortfall::kUnderrun) {
      g.xruns.fetch_add(1, std::memory_order_relaxed);
      g.prebufferFrames = g.reprimeFrames;
      moveState(kRunning, kPriming);
    }
  }

  g.meterFrames += produced;
  if (g.meterFrames >= kMeterPeriodFrames && !g.metersReady.load(std::memory_order_acquire)) publishMeters();
  return produced;
}

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void preparePlayback(double sampleRate, uint32_t deviceChannels) {
  g.sampleRate = sampleRate;
  g.scratch.assign(kScratchFloats, 0.0f);
  g.mixScratch.assign(kMixScratchFloats, 0.0f);
  g.deviceChannels = std::max<uint32_t>(deviceChannels, 1);
  g.mixChannels = std::clamp<uint32_t>(g.deviceChannels, 2, kMixMaxOutputs);
  g.mixer.configure(g.mixLanes, sampleRate, true, g.mixChannels);
  g.playedFrames = 0;
  g.clock.reset();
}

void renderPeriod(float* out, uint32_t frameCount) {
  g.callbacks.fetch_add(1, std::memory_order_relaxed);
  // Sequentially consistent with the control side's "state = Idle, then wait for inCallback to
  // fall": either this period sees Idle, or the control side sees the callback inside.
  g.inCallback.store(true);
  const uint32_t state = g.state.load();
  bool ended = false;
  const uint32_t produced = state == kPriming || state == kRunning ? playStream(out, frameCount, state, ended) : 0;
  captureOutput(out, size_t(produced) * g.deviceChannels);
  std::fill(out + size_t(produced) * g.deviceChannels, out + size_t(frameCount) * g.deviceChannels, 0.0f);

  ClockRecord& clock = g.clock.writeSlot();
  clock = ClockRecord{g.playedFrames, g.startFrames, steadyNanoseconds(), produced == frameCount};
  g.clock.publish();
  // After the clock: the status pass that reports the end sees the stream's final clock.
  // Still inside: a stop that waits for the callback to leave then clears the flag, so a
  // stream started after it cannot inherit this one's end.
  if (ended) g.endedPending.store(true, std::memory_order_release);
  g.inCallback.store(false);
}

}  // namespace lm
