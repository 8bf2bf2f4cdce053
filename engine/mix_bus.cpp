// Mix chains, which build their input from other channels with per-block send ramps, and the
// output of decoder chains, folded to a left/right pair.
#include <algorithm>
#include <cstring>

#include "core/lane_mix_params.h"
#include "engine/engine.h"
#include "engine/interleave.h"

namespace lm {
namespace {

// Weights with which one decoder output adds into the left and right sums of the fold-down.
struct Fold {
  float left;
  float right;
};

// Front pair to its sides, a centre to both, surrounds to their side at -3 dB; from six
// outputs on, output 3 (the LFE of the speaker layouts) is dropped.
Fold defaultFold(uint32_t outputs, uint32_t k) {
  constexpr float h = 0.70710677f;
  if (outputs == 1) return {1.0f, 1.0f};
  if (k == 0) return {1.0f, 0.0f};
  if (k == 1) return {0.0f, 1.0f};
  // With four outputs, 2 and 3 are a rear pair: 2 goes left and 3 right, each at h.
  if (outputs == 4 && k == 2) return {h, 0.0f};
  if (outputs == 4 && k == 3) return {0.0f, h};
  if (k == 2) return {h, h};
  if (outputs >= 6 && k == 3) return {0.0f, 0.0f};
  // Remaining outputs alternate sides by parity. From six outputs on, 4 goes left and 5 right;
  // below six the added 5 flips that, so with five outputs 3 goes left and 4 right.
  if ((k + (outputs < 6 ? 5 : 0)) % 2 == 0) return {h, 0.0f};
  return {0.0f, h};
}

}  // namespace

// Sums each source channel into the send planes, runs the chain over them, pads the result to the
// total latency and writes it to the bus's own channels.
void Engine::runMixBus(Chain& chain, float* const* planes, float* interleaved, uint32_t channels,
                       uint32_t frames, double position, const float* mixParams, uint32_t offset,
                       uint32_t totalFrames) {
  const auto count = static_cast<uint32_t>(chain.channels.size());
  // Only the first kLaneMixCoefs planes receive sends; further planes stay silent.
  const uint32_t sendPlanes = std::min(count, kLaneMixCoefs);
  for (uint32_t k = 0; k < count; ++k) std::fill(planes[k], planes[k] + frames, 0.0f);
  // dry_ serves as scratch here: plane 0 holds the source, plane 1 its separately delayed copy.
  float* source = dry_[0];
  float* direct = dry_[1];
  // Ramp start values advance only after the last sub-block, so every sub-block of a block ramps
  // from the same start.
  const bool lastSubBlock = offset + frames >= totalFrames;

  for (size_t i = 0; i < chain.mixFrom.size(); ++i) {
    const uint32_t s = chain.mixFrom[i];
    readChannel(interleaved, channels, s, source, frames);
    // The copy written back to the source's channel takes its own delay, while the source itself
    // is aligned for the send, so the two need separate buffers.
    if (i < chain.directDelay.lines.size() && !chain.directDelay.lines[i].buf.empty() && frames != 0) {
      std::memcpy(direct, source, sizeof(float) * frames);
      chain.directDelay.lines[i].run(direct, frames);
      writeChannel(interleaved, channels, s, direct, frames);
    }
    if (i < chain.sourceDelay.lines.size()) chain.sourceDelay.lines[i].run(source, frames);

    // Each channel owns kLaneMixParams floats: a gain, then one coefficient per send plane.
    // Without mixParams every target is zero, so sends fade out over the block.
    const float* params = mixParams ? mixParams + static_cast<size_t>(kLaneMixParams) * s : nullptr;
    const float gain = params ? params[0] : 0.0f;
    const float gainFrom = chain.mixGain[i];
    for (uint32_t p = 0; p < sendPlanes; ++p) {
      const float coef = params ? params[1 + p] : 0.0f;
      const float coefFrom = chain.mixCoef[kLaneMixCoefs * i + p];
      if (frames == 0 || (coef == 0.0f && coefFrom == 0.0f)) continue;
      // Both ramps run across the whole block and reach the new values on its last frame.
      for (uint32_t j = 0; j < frames; ++j) {
        // t reaches 1 on the block's last frame: with 512 frames split at 256, the second
        // sub-block's first frame gets t = 257/512.
        const float t = static_cast<float>(offset + j + 1) / static_cast<float>(totalFrames);
        planes[p][j] += (coefFrom + t * (coef - coefFrom)) * (gainFrom + t * (gain - gainFrom)) * source[j];
      }
    }
    if (lastSubBlock) {
      chain.mixGain[i] = gain;
      for (uint32_t p = 0; p < sendPlanes; ++p) {
        chain.mixCoef[kLaneMixCoefs * i + p] = params ? params[1 + p] : 0.0f;
      }
    }
  }

  runChain(chain, planes, frames, position);
  chain.outputDelay.run(planes, frames);
  for (uint32_t k = 0; k < count; ++k) writeChannel(interleaved, channels, chain.channels[k], planes[k], frames);
}

void Engine::scatterDecoded(const Chain& chain, float* const* planes, float* interleaved,
                            uint32_t channels, uint32_t frames) const {
  if (!chain.decoderRuns()) {
    // The planes hold the bypass-delayed input.
    for (size_t k = 0; k < chain.channels.size(); ++k) {
      writeChannel(interleaved, channels, chain.channels[k], planes[k], frames);
    }
    // The decoder's raw outputs carry nothing while it does not run.
    for (uint32_t out : chain.outChannels) fillChannel(interleaved, channels, out, 0.0f, frames);
    return;
  }
  // The output count comes from the first insert; planes past kMaxChainChannels are not folded.
  const uint32_t outputs = chain.inserts.front().plugin->outChannels();
  const uint32_t folded = std::min(outputs, kMaxChainChannels);
  // A stored fold applies only when both its lists hold exactly one weight per folded plane;
  // otherwise every weight comes from defaultFold.
  const bool givenFold = chain.foldL.size() == folded && chain.foldR.size() == folded;
  std::array<Fold, kMaxChainChannels> fold{};
  for (uint32_t k = 0; k < folded; ++k) {
    fold[k] = givenFold ? Fold{chain.foldL[k], chain.foldR[k]} : defaultFold(outputs, k);
  }
  for (uint32_t j = 0; j < frames; ++j) {
    float left = 0.0f;
    float right = 0.0f;
    for (uint32_t k = 0; k < folded; ++k) {
      left += planes[k][j] * fold[k].left;
      right += planes[k][j] * fold[k].right;
    }
    float* frame = interleaved + static_cast<size_t>(j) * channels;
    // Bus channels past the first two are cleared; the folded pair lands in the first two.
    for (size_t i = 2; i < chain.channels.size(); ++i) frame[chain.channels[i]] = 0.0f;
    frame[chain.channels[0]] = left;
    frame[chain.channels[1]] = right;
    for (size_t i = 0; i < chain.outChannels.size(); ++i) {
      frame[chain.outChannels[i]] = i < folded ? planes[i][j] : 0.0f;
    }
  }
}

}  // namespace lm
