#include "audio/playback_callback.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/audio_state.h"

namespace lm {
namespace {

constexpr uint32_t kChunkFrames = 512;         // frames taken from the ring at a time
constexpr uint32_t kMeterPeriodFrames = 1280;  // the least a meter snapshot covers
// Enough for a chunk at the widest: 512 frames x 128 lanes, and 512 frames x 32 outputs.
constexpr size_t kScratchFloats = size_t(kChunkFrames) * kMixMaxRows;
constexpr size_t kMixScratchFloats = size_t(kChunkFrames) * kMixMaxOutputs;

bool moveState(uint32_t from, uint32_t to) { return g.state.compare_exchange_strong(from, to); }

// Spreads frames of `from` samples to `to` samples each in place, from the last frame
// backwards, zero-filling the extra lanes.
void widenFrames(float* samples, uint32_t frames, uint32_t from, uint32_t to) {
  for (uint32_t f = frames; f-- > 0;) {
    float* dest = samples + size_t(f) * to;
    std::memmove(dest, samples + size_t(f) * from, from * sizeof(float));
    std::fill(dest + from, dest + to, 0.0f);
  }
}

// Mixes frames of g.mixLanes lanes into the device buffer from frame `offset` on, 128 frames
// per mixer call. A device with other than g.mixChannels channels gets the mixer's first
// channels and silence beyond them.
void emitFrames(float* out, uint32_t offset, const float* lanes, uint32_t frames) {
  const bool direct = g.deviceChannels == g.mixChannels;
  float* mixed = direct ? out + size_t(offset) * g.deviceChannels : g.mixScratch.data();
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, kMixQuantumFrames);
    g.mixer.renderQuantum(lanes + size_t(done) * g.mixLanes, n, mixed + size_t(done) * g.mixChannels);
    done += n;
  }
  if (direct) return;
  const uint32_t shared = std::min(g.deviceChannels, g.mixChannels);
  for (uint32_t f = 0; f < frames; ++f) {
    float* dest = out + size_t(offset + f) * g.deviceChannels;
    std::memcpy(dest, mixed + size_t(f) * g.mixChannels, shared * sizeof(float));
    std::fill(dest + shared, dest + g.deviceChannels, 0.0f);
  }
}

// Plays what the ring holds, up to frameCount frames; returns the frames produced.
uint32_t playFromRing(float* out, uint32_t frameCount) {
  const uint32_t channels = g.fileChannels;
  uint32_t produced = 0;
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
  const uint32_t produced = playFromRing(out, frameCount);

  if (produced > 0 && !g.started) {
    g.started = true;
    g.startFrames = g.playedFrames;
    g.primedAt.store(int64_t(g.playedFrames), std::memory_order_release);
  }
  g.playedFrames += produced;

  if (produced < frameCount) {
    if (g.decoderDone.load(std::memory_order_acquire) && g.ring.available() < g.fileChannels) {
      ended = moveState(kRunning, kEnded);
    } else {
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
  g.inCallback.store(false);
  std::fill(out + size_t(produced) * g.deviceChannels, out + size_t(frameCount) * g.deviceChannels, 0.0f);

  ClockRecord& clock = g.clock.writeSlot();
  clock = ClockRecord{g.playedFrames, g.startFrames, steadyNanoseconds(), produced == frameCount};
  g.clock.publish();
  // After the clock: the status pass that reports the end sees the stream's final clock.
  if (ended) g.endedPending.store(true, std::memory_order_release);
}

}  // namespace lm
