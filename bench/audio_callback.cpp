// The audio server's realtime callback (ring to mixer to device buffer) against its period:
// 128 frames at 48 kHz (2.67 ms) for a stereo file to stereo, and for 32 lanes and 8 buses to
// 16 outputs. "periodPercent" is the callback's time as a share of the period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio/playback_callback.h"
#include "audio/stream.h"

namespace {

constexpr uint32_t kPeriod = 128;
constexpr double kRate = 48000;
constexpr uint32_t kRefillPeriods = 64;

lm::Json numbers(const std::vector<double>& values) {
  lm::Json list = lm::Json::makeArray();
  for (double value : values) list.push(value);
  return list;
}

// lanes lanes and buses buses of four lanes each, every row routed to two of `outs` outputs.
lm::Json mixRequest(uint32_t lanes, uint32_t buses, uint32_t outs) {
  const uint32_t rows = lanes + buses;
  std::vector<double> gains(rows, 0.8), pan(rows, 0.5), route(size_t(rows) * outs, 0.0), from, coef;
  for (uint32_t r = 0; r < rows; ++r) {
    route[size_t(r) * outs + r % outs] = 0.7;
    route[size_t(r) * outs + (r + 1) % outs] = 0.7;
  }
  for (uint32_t b = 0; b < buses; ++b)
    for (uint32_t j = 0; j < 4; ++j) {
      from.push_back((b * 4 + j) % lanes);
      coef.push_back(0.25);
    }
  lm::Json request{{"cmd", "mixer"}, {"gains", numbers(gains)}, {"panL", numbers(pan)}, {"panR", numbers(pan)},
                   {"outs", outs}, {"route", numbers(route)}};
  if (buses > 0) request.set("busFrom", numbers(from)).set("busCoef", numbers(coef)).set("busInputs", 4);
  return request;
}

void callbackAgainstPeriod(benchmark::State& state, uint32_t lanes, uint32_t buses, uint32_t outs) {
  const auto stream = std::make_unique<lm::Stream>();
  lm::Playback playback(*stream, nullptr);
  stream->fileChannels = lanes;
  stream->mixLanes = lanes;
  lm::OutputFormat device;
  device.sampleRate = kRate;
  device.channels = outs;
  playback.prepare(device);
  stream->ring.init(size_t(lanes) * kPeriod * kRefillPeriods * 2);
  stream->prebufferFrames = 0;
  std::string err;
  if (!stream->mix.apply(mixRequest(lanes, buses, outs), err)) return state.SkipWithError(err.c_str());
  std::vector<float> block(size_t(lanes) * kPeriod * kRefillPeriods);
  for (size_t i = 0; i < block.size(); ++i) block[i] = float(i % 97) / 97.0f - 0.5f;
  std::vector<float> out(size_t(outs) * kPeriod);
  stream->state.store(lm::kPriming);

  // The callback's own time, so the refills stay out of the share.
  std::chrono::duration<double> inCallback{0};
  uint32_t left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      stream->ring.write(block.data(), block.size());
      left = kRefillPeriods;
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    playback.render(out.data(), kPeriod);
    inCallback += std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(out.data());
    --left;
  }
  stream->stop();
  if (stream->xruns.load() != 0) state.SkipWithError("the ring ran dry");
  state.counters["periodPercent"] = 100 * inCallback.count() / (double(state.iterations()) * kPeriod / kRate);
}

void BM_CallbackStereoToStereo(benchmark::State& state) { callbackAgainstPeriod(state, 2, 0, 2); }
void BM_Callback32LanesAnd8BusesTo16Outputs(benchmark::State& state) { callbackAgainstPeriod(state, 32, 8, 16); }

BENCHMARK(BM_CallbackStereoToStereo)->MinTime(1.0);
BENCHMARK(BM_Callback32LanesAnd8BusesTo16Outputs)->MinTime(1.0);

}  // namespace
