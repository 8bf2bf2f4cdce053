#include "audio/stream.h"

#include <sched.h>

#include <algorithm>
#include <cmath>

#include "audio/fx_link.h"

namespace lm {
namespace {

constexpr double kRingSeconds = 4.0;
constexpr uint32_t kMaxRingSamples = 1u << 24;
constexpr double kReprimeSeconds = 0.15;

uint64_t framesFor(double rate, double seconds) { return uint64_t(std::clamp(std::trunc(rate * seconds), 0.0, 0x1p62)); }

}  // namespace

Stream::Stream() = default;
Stream::~Stream() = default;

void Stream::prepareForDevice(double rate, uint32_t outputs, uint32_t period) {
  sampleRate = rate;
  mixChannels = outputs;
  periodFrames = period;
  mixer.configure(mixLanes, rate, true, outputs);
  clock.reset();
}

void Stream::stop() {
  state.store(kIdle);
  while (inCallback.load()) sched_yield();
  decoder.reset();
  ring.reset();
  decoderDone.store(false);
  primedAt.store(-1);
  endedPending.store(false);
  started = false;
  meterFrames = 0;
  metersReady.store(false);
  fx.reset();
}

bool Stream::start(const StreamRequest& request, FxLink& link, std::string& err) {
  const uint32_t width = std::max(request.channels, request.lanes);
  stop();
  gen = request.gen;
  // About four seconds of audio; the storage is replaced only when much too small or large.
  const uint32_t ringSamples =
      uint32_t(std::min<double>(request.channels * std::trunc(kRingSeconds * sampleRate), kMaxRingSamples));
  if (ring.capacity() < ringSamples || ring.capacity() > 4ull * ringSamples) ring.init(ringSamples);
  if (width != mixer.lanes()) mixer.configure(width, sampleRate, true, mixChannels);
  fileChannels = request.channels;
  mixLanes = width;
  // A prebuffer the ring cannot hold would never be reached.
  prebufferFrames =
      std::min<uint64_t>(framesFor(sampleRate, request.prebufferMs / 1000.0), ring.capacity() / request.channels);
  reprimeFrames = framesFor(sampleRate, kReprimeSeconds);
  mix.republish(width);
  if (request.fx && !(fx = link.arm(fxFeed(), width, periodFrames, request.startFrame, err))) return false;

  decoder = Decoder::start(request.argv, ring, decoderDone, err);
  if (!decoder) return false;
  state.store(kPriming);
  return true;
}

void Stream::detachFx() {
  if (!fx) return;
  // Sequentially consistent with the callback's "inCallback = true, then read the link's
  // active flag": a period either sees the link off or is waited for.
  fx->active.store(false);
  while (inCallback.load()) sched_yield();
}

}  // namespace lm
