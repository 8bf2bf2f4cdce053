/*
 * Mixes a stream's lanes and buses to up to 32 outputs. setTargets sets where the glides head,
 * jumping there when snapping or when a bus is rewired. renderQuantum steps routes and bus
 * coefficients once per quantum, then mixes each lane and then each bus, through mixRow, into
 * per-output planes. A bus reads the lanes' post-gain samples. Finally the output gains are
 * applied while interleaving.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lm {
namespace {

constexpr float kCentre = 0.70710677f;   // sqrt(1/2): outputs 0 and 1 of a fresh row
constexpr double kGlideSeconds = 0.005;  // the time constant of every glide

// Returns the share of the remaining gap a glide closes over `frames` samples. At 48000 Hz, one
// frame gives about 0.0042 and a 128-frame quantum about 0.41.
float glideCoefficient(double frames, double sampleRate) {
  return float(1.0 - std::exp(-frames / (sampleRate * kGlideSeconds)));
}

}  // namespace

MixTargets::MixTargets() {
  std::fill(&busFrom[0][0], &busFrom[0][0] + kMixMaxRows * kMixBusInputs, -1);
  std::fill(&busCoef[0][0], &busCoef[0][0] + kMixMaxRows * kMixBusInputs, 0.0f);
  std::fill(std::begin(gain), std::end(gain), 0.0f);
  std::fill(std::begin(panL), std::end(panL), 0.0f);
  std::fill(std::begin(panR), std::end(panR), 0.0f);
  std::fill(&route[0][0], &route[0][0] + kMixMaxRows * kMixMaxOutputs, 0.0f);
  std::fill(&fxCoef[0][0], &fxCoef[0][0] + kMixMaxRows * kLaneMixCoefs, 0.0f);
  std::fill(std::begin(outGain), std::end(outGain), 1.0f);
}

float MixTargets::routeValue(uint32_t r, uint32_t k) const {
  // With explicit columns, only those outputs are routed and the rest are silent. With outs 0,
  // panL and panR feed outputs 0 and 1 and every other output gets nothing.
  if (outs > 0) return k < outs ? route[r][k] : 0.0f;
  if (k == 0) return panL[r];
  if (k == 1) return panR[r];
  return 0.0f;
}

Mixer::Mixer() { configure(2, 48000, true, 2); }

void Mixer::configure(uint32_t lanes, double sampleRate, bool snap, uint32_t outs) {
  lanes_ = std::clamp(lanes, 1u, kMixMaxRows);
  buses_ = 0;
  // Asking for 0, 1 or 2 outputs gives a stereo mix.
  outs_ = outs < 3 ? 2 : std::min(outs, kMixMaxOutputs);
  sampleRate_ = sampleRate;
  smooth_ = glideCoefficient(1.0, sampleRate);
  snap_ = snap;
  for (uint32_t r = 0; r < kMixMaxRows; ++r) {
    std::fill(std::begin(busFrom_[r]), std::end(busFrom_[r]), -1);
    busUsed_[r] = 0;
    std::fill(std::begin(busCoefTarget_[r]), std::end(busCoefTarget_[r]), 0.0f);
    std::fill(std::begin(busCoef_[r]), std::end(busCoef_[r]), 0.0f);
    std::fill(std::begin(fxCoef_[r]), std::end(fxCoef_[r]), 0.0f);
    gainTarget_[r] = gain_[r] = 1.0f;
    for (uint32_t k = 0; k < kMixMaxOutputs; ++k) routeTarget_[r][k] = route_[r][k] = k < 2 ? kCentre : 0.0f;
    activeCount_[r] = 0;
    preMeter_[r] = postMeter_[r] = 0;
  }
  for (uint32_t k = 0; k < kMixMaxOutputs; ++k) {
    outGainTarget_[k] = outGain_[k] = 1.0f;
    outMeter_[k] = 0;
  }
}

void Mixer::setTargets(const MixTargets& t) {
  // Targets for another lane count, or with more than 128 rows, are dropped whole and leave all
  // state as it was. This is how settings meant for a stream of another width are ignored.
  if (t.lanes != lanes_ || t.lanes + t.buses > kMixMaxRows) return;
  for (uint32_t i = 0; i < t.buses; ++i) {
    const uint32_t rb = lanes_ + i;
    // Slots naming no lane of this stream are empty, so resending the same wiring is "same".
    int32_t from[kMixBusInputs];
    for (uint32_t j = 0; j < kMixBusInputs; ++j)
      from[j] = t.busFrom[i][j] >= 0 && uint32_t(t.busFrom[i][j]) < lanes_ ? t.busFrom[i][j] : -1;
    // A bus counts as unchanged only if it existed before and the same lanes feed the same slots.
    // Its coefficients may differ and will glide.
    const bool same = i < buses_ && std::equal(std::begin(from), std::end(from), busFrom_[rb]);
    busUsed_[rb] = 0;
    for (uint32_t j = 0; j < kMixBusInputs; ++j) {
      busFrom_[rb][j] = from[j];
      busCoefTarget_[rb][j] = from[j] >= 0 ? t.busCoef[i][j] : 0.0f;
      if (!same) busCoef_[rb][j] = busCoefTarget_[rb][j];  // a rewired bus jumps
      if (from[j] >= 0) busUsed_[rb] = j + 1;
    }
    // A new or rewired bus takes its gain and route at once and restarts its meters. This keeps it
    // from gliding in from whatever that row held before.
    if (!same) {
      gain_[rb] = t.gain[rb];
      for (uint32_t k = 0; k < outs_; ++k) route_[rb][k] = t.routeValue(rb, k);
      preMeter_[rb] = postMeter_[rb] = 0;
    }
  }
  buses_ = t.buses;
  // FX coefficients are passed on unsmoothed, and only for lanes.
  for (uint32_t i = 0; i < lanes_; ++i) std::copy(std::begin(t.fxCoef[i]), std::end(t.fxCoef[i]), fxCoef_[i]);
  for (uint32_t r = 0; r < rows(); ++r) {
    gainTarget_[r] = t.gain[r];
    if (snap_) gain_[r] = t.gain[r];
    for (uint32_t k = 0; k < outs_; ++k) {
      routeTarget_[r][k] = t.routeValue(r, k);
      if (snap_) route_[r][k] = routeTarget_[r][k];
    }
  }
  for (uint32_t k = 0; k < outs_; ++k) {
    outGainTarget_[k] = t.outGain[k];
    if (snap_) outGain_[k] = t.outGain[k];
  }
  // Snapping lasts one call: only the first targets after configure jump, and later ones glide.
  snap_ = false;
}

void Mixer::mixRow(uint32_t r, const float* x, size_t stride, uint32_t frames, float* y) {
  const float target = gainTarget_[r];
  float gain = gain_[r], pre = preMeter_[r], post = postMeter_[r];
  for (uint32_t t = 0; t < frames; ++t) {
    const float sample = x[t * stride];
    gain += (target - gain) * smooth_;
    pre = std::max(pre, std::fabs(sample));
    // The gain closes a smooth_ share of its gap every frame. At 48000 Hz, a step from 0 to 1
    // reaches about 0.63 after 240 frames (5 ms).
    y[t] = sample * gain;
    post = std::max(post, std::fabs(y[t]));
  }
  gain_[r] = gain;
  preMeter_[r] = pre;
  postMeter_[r] = post;
  // Only the row's active outputs are summed. y keeps the post-gain samples, so the buses can read
  // a lane's samples afterwards.
  for (uint32_t a = 0; a < activeCount_[r]; ++a) {
    const uint32_t k = active_[r][a];
    const float route = route_[r][k];
    float* acc = acc_[k];
    for (uint32_t t = 0; t < frames; ++t) acc[t] += y[t] * route;
  }
}

// Row by row over the whole quantum, each output's sum kept in a plane of its own: every
// output sample gets the same additions in the same order as frame by frame, with loops the
// compiler can vectorise.
void Mixer::renderQuantum(const float* in, uint32_t frames, float* out) {
  // The coefficient comes from the quantum's actual length, so a short quantum moves routes and
  // bus coefficients less.
  const float d = glideCoefficient(frames, sampleRate_);
  const uint32_t rowCount = rows();
  for (uint32_t rb = lanes_; rb < rowCount; ++rb)
    for (uint32_t j = 0; j < kMixBusInputs; ++j) busCoef_[rb][j] += (busCoefTarget_[rb][j] - busCoef_[rb][j]) * d;
  for (uint32_t r = 0; r < rowCount; ++r) {
    uint32_t count = 0;
    for (uint32_t k = 0; k < outs_; ++k) {
      route_[r][k] += (routeTarget_[r][k] - route_[r][k]) * d;
      // Outputs 0 and 1 are always mixed. Any other output is mixed while its route or its target
      // is non-zero, so a route fading out keeps being added until it reaches zero.
      if (k < 2 || route_[r][k] != 0.0f || routeTarget_[r][k] != 0.0f) active_[r][count++] = uint8_t(k);
    }
    activeCount_[r] = count;
  }
  for (uint32_t k = 0; k < outs_; ++k) std::fill(acc_[k], acc_[k] + frames, 0.0f);

  // Lanes are read with stride lanes_ from the interleaved input, and their samples are left in
  // post_ for the buses below.
  for (uint32_t i = 0; i < lanes_; ++i) mixRow(i, in + i, lanes_, frames, post_[i]);
  for (uint32_t rb = lanes_; rb < rowCount; ++rb) {
    std::fill(busIn_, busIn_ + frames, 0.0f);
    for (uint32_t j = 0; j < busUsed_[rb]; ++j) {
      if (busFrom_[rb][j] < 0) continue;
      const float coef = busCoef_[rb][j];
      const float* post = post_[busFrom_[rb][j]];
      for (uint32_t t = 0; t < frames; ++t) busIn_[t] += coef * post[t];
    }
    mixRow(rb, busIn_, 1, frames, busOut_);  // buses cannot feed buses: their output is not kept
  }

  for (uint32_t k = 0; k < outs_; ++k) {
    const float target = outGainTarget_[k];
    float gain = outGain_[k], meter = outMeter_[k];
    for (uint32_t t = 0; t < frames; ++t) {
      gain += (target - gain) * smooth_;
      const float sample = acc_[k][t] * gain;
      // The output is interleaved, outs_ floats per frame.
      out[size_t(t) * outs_ + k] = sample;
      meter = std::max(meter, std::fabs(sample));
    }
    outGain_[k] = gain;
    outMeter_[k] = meter;
  }
}

float Mixer::routingLevel(uint32_t r) const {
  if (outs_ == 0) return 0;
  // With two outputs the level is the mean, so a centred row at sqrt(1/2) on each gives about
  // 0.707. With more outputs it is the loudest route.
  if (outs_ == 1) return std::fabs(route_[r][0]);
  if (outs_ == 2) return (std::fabs(route_[r][0]) + std::fabs(route_[r][1])) / 2;
  float level = 0;
  for (uint32_t k = 0; k < outs_; ++k) level = std::max(level, std::fabs(route_[r][k]));
  return level;
}

void Mixer::clearMeters() {
  std::fill(std::begin(preMeter_), std::end(preMeter_), 0.0f);
  std::fill(std::begin(postMeter_), std::end(postMeter_), 0.0f);
  std::fill(std::begin(outMeter_), std::end(outMeter_), 0.0f);
}

}  // namespace lm
