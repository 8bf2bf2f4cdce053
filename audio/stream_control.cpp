/*
 * Starts and stops the one stream on the shared global state g. stopStream stores Idle first and
 * waits until the callback leaves its data, so the resets after it cannot race the callback.
 * startStream stops first, sizes the ring, mixer and thresholds, arms the link when asked and
 * starts the decoder last; Priming is stored only once every step has succeeded.
 */
#include "audio/stream_control.h"

#include <sched.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_state.h"
#include "audio/fx_link.h"
#include "audio/mix_settings.h"

namespace lm {
namespace {

constexpr double kRingSeconds = 4.0;
constexpr uint32_t kMaxRingSamples = 1u << 24;
constexpr double kReprimeSeconds = 0.15;

// About four seconds of audio; the storage is replaced only when much too small or large.
void sizeRing(uint32_t channels) {
  // Example: stereo at 48 kHz wants 2 × 192000 = 384000 samples, which init rounds up to 524288; a
  // ring already between 384000 and 1536000 is kept.
  const uint32_t want = uint32_t(std::min<double>(channels * std::trunc(kRingSeconds * g.sampleRate), kMaxRingSamples));
  if (g.ring.capacity() < want || g.ring.capacity() > 4ull * want) g.ring.init(want);
}

uint64_t framesFor(double seconds) { return uint64_t(std::clamp(std::trunc(g.sampleRate * seconds), 0.0, 0x1p62)); }

}  // namespace

void stopStream() {
  g.state.store(kIdle);
  while (g.inCallback.load()) sched_yield();
  gDecoder.reset();
  g.ring.reset();
  g.decoderDone.store(false);
  g.primedAt.store(-1);
  g.endedPending.store(false);
  g.started = false;
  g.meterFrames = 0;
  g.metersReady.store(false);
  resetFxClient();
}

bool startStream(const StreamRequest& request, std::string& err) {
  const uint32_t width = std::max(request.channels, request.lanes);
  stopStream();
  gGen = request.gen;
  sizeRing(request.channels);
  if (width != g.mixer.lanes()) g.mixer.configure(width, g.sampleRate, true, g.mixChannels);
  g.fileChannels = request.channels;
  g.mixLanes = width;
  // A prebuffer the ring cannot hold would never be reached.
  g.prebufferFrames = std::min<uint64_t>(framesFor(request.prebufferMs / 1000.0), g.ring.capacity() / request.channels);
  g.reprimeFrames = framesFor(kReprimeSeconds);
  republishMixTargets(width);
  if (request.fx && !armFxLink(request.startFrame, err)) return false;

  gDecoder = Decoder::start(request.argv, g.ring, g.decoderDone, err);
  if (!gDecoder) return false;
  g.state.store(kPriming);
  return true;
}

}  // namespace lm
