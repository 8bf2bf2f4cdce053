#pragma once
// The audio output server's mixer: the stream's lanes to the device's outputs. Every row (a
// lane, or a bus summing chosen lanes with per-input coefficients) has a gain and a route to
// up to 32 outputs; every output has a gain. Gains glide toward their targets per frame,
// routes and bus coefficients per quantum, all with a 5 ms time constant, so changes never
// click. Peak levels are kept for the meters. There is no clipping or limiting.
//
// The targets arrive as a whole `MixTargets` record (from the "mixer" command through a
// triple buffer, or from the self-test). All arrays are fixed-size: nothing allocates.

#include <cstddef>
#include <cstdint>

#include "core/lane_mix_params.h"

namespace lm {

constexpr uint32_t kMixMaxRows = 128;     // lanes plus buses
constexpr uint32_t kMixBusInputs = 32;    // input slots per bus
constexpr uint32_t kMixMaxOutputs = 32;
constexpr uint32_t kMixQuantumFrames = 128;  // the most frames one renderQuantum call mixes

// The settings the application asks for. Rows are lanes first, then buses.
struct MixTargets {
  uint32_t lanes = 0;  // the lane count these targets are meant for
  uint32_t buses = 0;
  int32_t busFrom[kMixMaxRows][kMixBusInputs];  // per bus, the lane feeding each slot; -1 empty
  float busCoef[kMixMaxRows][kMixBusInputs];
  float gain[kMixMaxRows];
  float panL[kMixMaxRows];  // gains to outputs 0 and 1 when outs is 0
  float panR[kMixMaxRows];
  uint32_t outs = 0;        // explicit route columns; 0 routes by panL / panR
  float route[kMixMaxRows][kMixMaxOutputs];
  float fxCoef[kMixMaxRows][kLaneMixCoefs];  // per lane, forwarded to the plugin host
  float outGain[kMixMaxOutputs];

  MixTargets();
  // Row r's gain to output k, from route or from panL / panR.
  float routeValue(uint32_t r, uint32_t k) const;
};

class Mixer {
 public:
  // 2 lanes, 2 outputs, 48000 Hz, snapping.
  Mixer();

  // [control thread, the audio thread outside the mixer] Everything back to the initial state:
  // gains 1, outputs 0 and 1 at sqrt(1/2), no buses, meters 0. lanes is clamped to 1..128;
  // outs below 3 gives 2, above 32 gives 32. With snap the next setTargets jumps.
  void configure(uint32_t lanes, double sampleRate, bool snap, uint32_t outs);

  // [audio thread] Applies new targets; ignored when they are meant for another lane count.
  void setTargets(const MixTargets& t);

  // [audio thread] Mixes frames (at most kMixQuantumFrames) from `in` (lanes() interleaved
  // floats per frame) to `out` (outs() interleaved floats per frame).
  void renderQuantum(const float* in, uint32_t frames, float* out);

  // [audio thread] Row r's level for its post-gain meter: how loud its route makes it.
  float routingLevel(uint32_t r) const;

  uint32_t lanes() const { return lanes_; }
  uint32_t buses() const { return buses_; }
  uint32_t outs() const { return outs_; }
  uint32_t rows() const { return lanes_ + buses_; }

  // Peak absolute values since the meters were last cleared: per row before and after its
  // gain, per output after its gain. [audio thread] clearMeters.
  float preMeter(uint32_t r) const { return preMeter_[r]; }
  float postMeter(uint32_t r) const { return postMeter_[r]; }
  float outMeter(uint32_t k) const { return outMeter_[k]; }
  void clearMeters();

  // Per lane: the gain target and the FX coefficients the plugin host receives.
  float gainTarget(uint32_t lane) const { return gainTarget_[lane]; }
  const float* fxCoef(uint32_t lane) const { return fxCoef_[lane]; }

 private:
  // Row r over a quantum: x (every stride-th float) is its input, a lane's samples or a bus's
  // sums. Glides the gain, keeps both meters, writes the post-gain samples to y and adds them
  // as routed to the output planes.
  void mixRow(uint32_t r, const float* x, size_t stride, uint32_t frames, float* y);

  uint32_t lanes_ = 1;
  uint32_t buses_ = 0;
  uint32_t outs_ = 2;
  double sampleRate_ = 48000;
  float smooth_ = 0;  // per-frame glide coefficient
  bool snap_ = false;

  int32_t busFrom_[kMixMaxRows][kMixBusInputs];
  uint32_t busUsed_[kMixMaxRows];  // 1 + the highest slot in use
  float busCoefTarget_[kMixMaxRows][kMixBusInputs];
  float busCoef_[kMixMaxRows][kMixBusInputs];
  float post_[kMixMaxRows][kMixQuantumFrames];  // each lane's post-gain samples of the quantum
  float busIn_[kMixQuantumFrames];              // the bus being mixed: its sums
  float busOut_[kMixQuantumFrames];             // and its post-gain samples
  float acc_[kMixMaxOutputs][kMixQuantumFrames];  // per output, the quantum's sum before its gain
  float fxCoef_[kMixMaxRows][kLaneMixCoefs];
  float gainTarget_[kMixMaxRows];
  float gain_[kMixMaxRows];
  float routeTarget_[kMixMaxRows][kMixMaxOutputs];
  float route_[kMixMaxRows][kMixMaxOutputs];
  uint8_t active_[kMixMaxRows][kMixMaxOutputs];  // per row, the outputs to mix
  uint32_t activeCount_[kMixMaxRows];
  float preMeter_[kMixMaxRows];
  float postMeter_[kMixMaxRows];
  float outGainTarget_[kMixMaxOutputs];
  float outGain_[kMixMaxOutputs];
  float outMeter_[kMixMaxOutputs];
};

}  // namespace lm
