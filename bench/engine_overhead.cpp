// The engine's own cost around its plugins: a stereo block through a chain of eight trivial
// gain inserts, against calling the same eight plugins directly on planes; and, for scale,
// the split and join of the block alone around those calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/side_by_side.h"
#include "engine/aligned_plane.h"
#include "engine/engine.h"
#include "engine/interleave.h"
#include "tests/support/gain_plugin.h"

namespace lm {
namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrames = 512;
constexpr int kInserts = 8;

// Alternating gains of 0.5 and 2 keep the signal level steady over many iterations.
std::unique_ptr<PluginInstance> makeGain(const std::string& id, std::string&) {
  return std::make_unique<test::GainPlugin>(id == "half" ? 0.5f : 2.0f);
}

std::vector<float> signal(size_t samples) {
  std::vector<float> out(samples);
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(i % 97) / 97.0f;
  return out;
}

// Nanoseconds per call of `work`, over a round of calls.
template <typename Work>
double nanosecondsPerCall(Work&& work) {
  constexpr int kCalls = 4000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

// The eight plugins called directly on two planes, and a stereo block whose samples start 16
// bytes into a cache line, as in the server's frames (after the block header) and in
// shared-memory slots.
struct DirectCalls {
  static constexpr size_t kHeaderFloats = 4;

  DirectCalls() : storage(kHeaderFloats + size_t{kChannels} * kFrames) {
    const std::vector<float> samples = signal(size_t{kChannels} * kFrames);
    std::copy(samples.begin(), samples.end(), block());
    std::copy(samples.begin(), samples.begin() + kFrames, left.begin());
    std::copy(samples.begin(), samples.begin() + kFrames, right.begin());
    std::string error;
    for (int i = 0; i < kInserts; ++i) {
      plugins.push_back(makeGain(i % 2 ? "double" : "half", error));
      plugins.back()->prepare(48000, kFrames, kChannels, kChannels, error);
    }
  }

  float* block() { return storage.data() + kHeaderFloats; }
  void run() {
    for (auto& plugin : plugins) plugin->process(planes, kFrames, -1);
  }

  AlignedPlane storage;
  std::vector<std::unique_ptr<PluginInstance>> plugins;
  AlignedPlane left = AlignedPlane(kFrames), right = AlignedPlane(kFrames);
  float* planes[kChannels] = {left.data(), right.data()};
};

// Each iteration times a round of `measured` and a round of direct calls right after it.
template <typename Measured>
void againstDirectCalls(benchmark::State& state, DirectCalls& direct, Measured&& measured,
                        const char* measuredName) {
  bench::SideBySide rounds;
  for (auto _ : state) {
    const double measuredTime = nanosecondsPerCall(measured);
    const double directTime = nanosecondsPerCall([&] { direct.run(); });
    rounds.addRound(measuredTime, directTime);
  }
  rounds.report(state, measuredName, "direct_ns");
}

void BM_EngineAgainstDirectCalls(benchmark::State& state) {
  Engine engine(makeGain);
  std::string warning;
  engine.prepare(48000, kFrames, kChannels, warning, false);
  std::vector<InsertSpec> inserts;
  for (int i = 0; i < kInserts; ++i) {
    InsertSpec spec;
    spec.slotId = std::to_string(i);
    spec.pluginId = i % 2 ? "double" : "half";
    inserts.push_back(spec);
  }
  engine.setChain({.key = 0, .channels = {0, 1}, .inserts = inserts});
  DirectCalls direct;
  againstDirectCalls(
      state, direct, [&] { engine.process(direct.block(), kChannels, kFrames, -1, nullptr); }, "engine_ns");
}
BENCHMARK(BM_EngineAgainstDirectCalls)->Iterations(200)->Unit(benchmark::kMillisecond);

// The least any engine pays on interleaved blocks: splitting the block into the planes and
// joining it back around the same direct calls, with nothing else. The engine's own walk is
// the difference between the two ratios.
void BM_SplitAndJoinAgainstDirectCalls(benchmark::State& state) {
  DirectCalls direct;
  againstDirectCalls(
      state, direct,
      [&] {
        deinterleaveStereo(direct.block(), direct.left.data(), direct.right.data(), kFrames);
        direct.run();
        interleaveStereo(direct.block(), direct.left.data(), direct.right.data(), kFrames);
      },
      "split_join_ns");
}
BENCHMARK(BM_SplitAndJoinAgainstDirectCalls)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lm
