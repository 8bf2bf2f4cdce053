#include "audio/playback_callback.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/fx_client.h"
#include "audio/output_capture.h"
#include "audio/stream.h"

namespace lm {
namespace {

constexpr uint32_t kChunkFrames = 512;         // frames taken from the ring at a time
constexpr uint32_t kMeterPeriodFrames = 1280;  // the least a meter snapshot covers
// Enough for a chunk at the widest: 512 frames x 128 lanes.
constexpr size_t kScratchFloats = size_t(kChunkFrames) * kMixMaxRows;

// The direct path fell short: the stream has ended when the decoder is done and the ring
// holds less than a frame, else it ran dry.
Shortfall ringShortfall(const Stream& stream) {
  const bool ended =
      stream.decoderDone.load(std::memory_order_acquire) && stream.ring.available() < stream.fileChannels;
  return ended ? Shortfall::kEnded : Shortfall::kUnderrun;
}

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Playback::Playback(Stream& stream, OutputCapture* capture)
    : stream_(stream), capture_(capture), output_(stream.mixer) {}

void Playback::prepare(const OutputFormat& format) {
  sampleRate_ = format.sampleRate;
  latencyFrames_ = format.periodFrames * format.periods * (format.exclusive ? 2 : 1);
  scratch_.assign(kScratchFloats, 0.0f);
  output_.prepare(format.channels);
  stream_.prepareForDevice(format.sampleRate, output_.mixChannels(), format.periodFrames);
  playedFrames_ = 0;
}

// A stop this program causes is no device loss: the device does not report it.
void Playback::notice(OutputNotice notice) {
  postNotice(notice == OutputNotice::kRerouted ? kNoticeRerouted : kNoticeStopped);
}

// Plays what the ring holds from frame `produced` on, up to frameCount frames; returns the
// frames produced in all.
uint32_t Playback::playFromRing(float* out, uint32_t produced, uint32_t frameCount) {
  const uint32_t channels = stream_.fileChannels, lanes = stream_.mixLanes;
  float* const scratch = scratch_.data();
  while (produced < frameCount) {
    const size_t ready = stream_.ring.available() / channels;
    const uint32_t n = uint32_t(std::min<size_t>({frameCount - produced, kChunkFrames, ready}));
    if (n == 0) break;
    stream_.ring.read(scratch, size_t(n) * channels);
    if (lanes > channels) widenFrames(scratch, n, channels, lanes);
    output_.emit(out, produced, scratch, n);
    produced += n;
  }
  return produced;
}

void Playback::publishMeters() {
  MeterSnapshot& meters = stream_.meters;
  Mixer& mixer = stream_.mixer;
  meters.rows = mixer.rows();
  for (uint32_t r = 0; r < meters.rows; ++r) {
    meters.pre[r] = mixer.preMeter(r);
    meters.post[r] = mixer.postMeter(r) * mixer.routingLevel(r);
  }
  meters.outs = mixer.outs();
  for (uint32_t k = 0; k < meters.outs; ++k) meters.out[k] = mixer.outMeter(k);
  mixer.clearMeters();
  stream_.meterFrames = 0;
  stream_.metersReady.store(true, std::memory_order_release);
}

// The stream's part of a period (state Priming or Running); returns the frames produced and
// sets `ended` when the stream has just ended.
uint32_t Playback::playStream(float* out, uint32_t frameCount, uint32_t state, bool& ended) {
  Stream& stream = stream_;
  if (const MixTargets* targets = stream.mix.takeFresh()) stream.mixer.setTargets(*targets);
  if (state == kPriming) {
    const bool decoderDone = stream.decoderDone.load(std::memory_order_acquire);
    if (stream.ring.available() / stream.fileChannels < stream.prebufferFrames && !decoderDone) return 0;
    if (!stream.moveState(kPriming, kRunning)) return 0;
  }
  FxClient* const fx = stream.fx.get();
  const bool throughFx = fx && fx->active.load();
  uint32_t produced = throughFx ? fx->play(output_, out, frameCount, stream.started) : 0;
  // A link left during the period (detached, abandoned) hands the rest of it to the ring.
  const bool linked = throughFx && fx->active.load(std::memory_order_relaxed);
  if (!linked) produced = playFromRing(out, produced, frameCount);

  if (produced > 0 && !stream.started) {
    stream.started = true;
    stream.startFrames = playedFrames_;
    stream.primedAt.store(int64_t(playedFrames_), std::memory_order_release);
  }
  playedFrames_ += produced;

  if (produced < frameCount) {
    const Shortfall shortfall = linked ? (stream.started ? fx->shortfall() : Shortfall::kNone) : ringShortfall(stream);
    if (shortfall == Shortfall::kEnded) {
      ended = stream.moveState(kRunning, kEnded);
    } else if (shortfall == Shortfall::kUnderrun) {
      stream.xruns.fetch_add(1, std::memory_order_relaxed);
      stream.prebufferFrames = stream.reprimeFrames;
      stream.moveState(kRunning, kPriming);
    }
  }

  stream.meterFrames += produced;
  if (stream.meterFrames >= kMeterPeriodFrames && !stream.metersReady.load(std::memory_order_acquire)) publishMeters();
  return produced;
}

void Playback::render(float* out, uint32_t frames) {
  periods_.fetch_add(1, std::memory_order_relaxed);
  // Sequentially consistent with the control side's "state = Idle, then wait for inCallback to
  // fall": either this period sees Idle, or the control side sees the callback inside.
  stream_.inCallback.store(true);
  const uint32_t state = stream_.state.load();
  bool ended = false;
  const uint32_t produced = state == kPriming || state == kRunning ? playStream(out, frames, state, ended) : 0;
  const uint32_t channels = output_.deviceChannels();
  if (capture_) capture_->capture(out, size_t(produced) * channels);
  std::fill(out + size_t(produced) * channels, out + size_t(frames) * channels, 0.0f);

  ClockRecord& clock = stream_.clock.writeSlot();
  clock = ClockRecord{playedFrames_, stream_.startFrames, steadyNanoseconds(), produced == frames};
  stream_.clock.publish();
  // After the clock: the status pass that reports the end sees the stream's final clock.
  // Still inside: a stop that waits for the callback to leave then clears the flag, so a
  // stream started after it cannot inherit this one's end.
  if (ended) stream_.endedPending.store(true, std::memory_order_release);
  stream_.inCallback.store(false);
}

}  // namespace lm
