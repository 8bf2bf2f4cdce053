/*
 * Runs the mixer offline over audio given as JSON. The request is checked, and the mixer is
 * configured for its lanes with two outputs and no snapping. Each step may set new targets and
 * then renders some frames in quanta of at most 128. The left and right samples of every rendered
 * frame are collected, and the meters are reported at the end per row and per output.
 * runMixSelftestMode wraps this around standard input and output.
 */
#include "audio/mix_selftest.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio/mixer_request.h"
#include "core/json.h"
#include "core/output.h"
#include "core/request_fields.h"

namespace lm {
namespace {

// A step's "gains" (and what goes with them) as targets routed by panL / panR.
void readStepTargets(const Json& step, MixTargets& t) {
  const Json::ArrayType& gains = step["gains"].array();
  const uint32_t buses = readBuses(step, t);
  // The gains list holds lanes and then buses, so the lane count is what remains after readBuses.
  // For example, 6 gains with 2 buses give 4 lanes. If that count differs from channels,
  // setTargets ignores the step's targets.
  t.lanes = gains.size() > buses ? uint32_t(gains.size()) - buses : 0;
  t.outs = 0;
  const Json::ArrayType& panL = step["panL"].array();
  const Json::ArrayType& panR = step["panR"].array();
  for (size_t r = 0; r < std::min<size_t>(gains.size(), kMixMaxRows); ++r) {
    t.gain[r] = floatField(gains[r], 0.0f);
    t.panL[r] = r < panL.size() ? floatField(panL[r], 0.0f) : 0.0f;
    t.panR[r] = r < panR.size() ? floatField(panR[r], 0.0f) : 0.0f;
  }
  const Json::ArrayType& outGain = step["outGain"].array();
  // Only outputs 0 and 1 take values from outGain. A missing entry, and every output from 2 on,
  // gets gain 1.
  for (uint32_t k = 0; k < kMixMaxOutputs; ++k) t.outGain[k] = k < 2 && k < outGain.size() ? floatField(outGain[k], 0.0f) : 1.0f;
}

}  // namespace

int runMixSelftest(const std::string& input, std::string& output) {
  std::string parseError;
  const Json request = Json::parse(input, parseError);
  const uint32_t channels = uintField(request["channels"], 0);
  const Json::ArrayType& samples = request["input"].array();
  // Every failure, a parse error included, gives the same error. The samples must make whole
  // frames of `channels` numbers.
  if (!request.isObject() || channels < 1 || channels > kMixMaxRows || samples.size() % channels != 0) {
    output = Json{{"error", "bad selftest input"}}.dump();
    return 2;
  }
  std::vector<float> in(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) in[i] = floatField(samples[i], 0.0f);
  auto mixer = std::make_unique<Mixer>();
  // Without snap, the first targets glide from configure's state (gain 1, both outputs at
  // sqrt(1/2)), so the output shows the smoothing from the first frame.
  mixer->configure(channels, numberField(request["sampleRate"], 48000.0), false, 2);

  auto targets = std::make_unique<MixTargets>();
  Json left = Json::makeArray(), right = Json::makeArray();
  const size_t totalFrames = in.size() / channels;
  size_t position = 0;
  float out[kMixQuantumFrames * 2];
  for (const Json& step : request["steps"].array()) {
    if (!step.isObject()) continue;
    if (step.has("gains")) {
      readStepTargets(step, *targets);
      mixer->setTargets(*targets);
    }
    const Json& frames = step["frames"];
    if (frames.kind != Json::Number || !(frames.numVal > 0)) continue;
    // A step renders at most its frames and never past the input's end, with fractions truncated.
    // For example, 300 frames with 200 left render 200, as quanta of 128 and 72.
    size_t todo = std::min(size_t(std::min(frames.numVal, double(totalFrames))), totalFrames - position);
    while (todo > 0) {
      const uint32_t n = uint32_t(std::min<size_t>(todo, kMixQuantumFrames));
      mixer->renderQuantum(in.data() + position * channels, n, out);
      for (uint32_t t = 0; t < n; ++t) {
        left.push(out[2 * t]);
        right.push(out[2 * t + 1]);
      }
      position += n;
      todo -= n;
    }
  }

  Json pre = Json::makeArray(), post = Json::makeArray(), outs = Json::makeArray();
  for (uint32_t r = 0; r < mixer->rows(); ++r) {
    pre.push(mixer->preMeter(r));
    // The post meter is reported scaled by how loud the row's route makes it.
    post.push(mixer->postMeter(r) * mixer->routingLevel(r));
  }
  for (uint32_t k = 0; k < mixer->outs(); ++k) outs.push(mixer->outMeter(k));
  output = Json{{"L", left}, {"R", right}, {"pre", pre}, {"post", post}, {"out", outs}}.dump();
  return 0;
}

int runMixSelftestMode() {
  redirectStdout();
  std::string input;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) input.append(chunk, n);
  std::string output;
  const int status = runMixSelftest(input, output);
  writeAllOut(output + "\n");
  return status;
}

}  // namespace lm
