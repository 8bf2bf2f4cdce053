// How soon a stream sounds and how far its decoder runs ahead, with sox as the decoder.
//   BM_PlayToPrimed: "play" sent to "primed" received, on the null backend with 128-frame
//     periods, per prebuffer (the decoder's start, the prebuffer, a period and a status pass).
//   BM_DecoderLead: a decoder feeding a four-second ring drained in real time, 128 frames per
//     2.67 ms: how long it takes to buffer 100 ms, and the smallest and mean lead (decoded
//     but not yet played) once it has.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/decoder.h"
#include "client/host_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSox = "/usr/bin/sox";

std::vector<std::string> toneDecoder(double seconds) {
  return {kSox, "-V1", "-n", "-t", "f32", "-r", "48000", "-c", "2", "-", "synth", std::to_string(seconds), "sine", "440"};
}

void BM_PlayToPrimed(benchmark::State& state) {
  if (access(kSox, X_OK) != 0) return state.SkipWithError("sox is not installed");
  std::string error;
  auto host = lm::HostClient::start(lm::HostOptions{LM_HOST_BINARY, {"audio"}, {"LM_AUDIO_NULL=1"}, "/dev/null"}, error);
  if (!host) return state.SkipWithError(error.c_str());
  host->request(lm::Json{{"cmd", "openDevice"}, {"bufferFrames", 128}});
  lm::Json argv = lm::Json::makeArray();
  for (const std::string& arg : toneDecoder(30)) argv.push(arg);
  uint32_t gen = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    host->request(lm::Json{{"cmd", "play"}, {"argv", argv}, {"channels", 2}, {"gen", ++gen},
                           {"prebufferMs", state.range(0)}});
    lm::Frame frame;
    bool primed = false;
    while (!primed && host->readNext(frame)) {
      std::string err;
      primed = frame.kind == lm::kFrameEvent &&
               lm::Json::parse(std::string(frame.payload.begin(), frame.payload.end()), err)["event"].str() == "primed";
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!primed) return state.SkipWithError("no primed event");
    host->request(lm::Json{{"cmd", "stop"}});
    host->events().clear();
  }
}

void BM_DecoderLead(benchmark::State& state) {
  if (access(kSox, X_OK) != 0) return state.SkipWithError("sox is not installed");
  constexpr double kRate = 48000;
  constexpr uint32_t kPeriod = 128;
  const auto period = std::chrono::duration<double>(kPeriod / kRate);
  for (auto _ : state) {
    lm::SpscRing ring;
    ring.init(size_t(2 * 4 * kRate));
    std::atomic<bool> done{false};
    std::string err;
    const auto start = Clock::now();
    auto decoder = lm::Decoder::start(toneDecoder(10), ring, done, err);
    if (!decoder) return state.SkipWithError(err.c_str());
    while (ring.available() < 2 * 0.1 * kRate) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double fillMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    float sink[2 * kPeriod];
    double leastMs = 1e9, sumMs = 0;
    const int periods = int(2.0 / period.count());
    auto next = Clock::now();
    for (int i = 0; i < periods; ++i) {
      ring.read(sink, 2 * kPeriod);
      const double leadMs = double(ring.available() / 2) / kRate * 1000;
      leastMs = std::min(leastMs, leadMs);
      sumMs += leadMs;
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
    state.counters["fill100msMs"] = fillMs;
    state.counters["leadMinMs"] = leastMs;
    state.counters["leadMeanMs"] = sumMs / periods;
  }
}

BENCHMARK(BM_PlayToPrimed)->Arg(0)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DecoderLead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
