// The LV2 build of ZamCompX2 rendering a long file: in this process against its VST 3 build
// in this process (LV2 audio ports take the engine's planes without copies, so it should not
// be slower), and through the plugin-host server over its pipes against in this process, as
// vst3_render measures for VST 3. Both builds are the plugins Debian installs, found on the
// default LV2 path and in /usr/lib/vst3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/plugin_render.h"

namespace {

const std::string kLv2Id = "lv2:urn:zamaudio:ZamCompX2";
const std::string kVst3Id = "vst3:/usr/lib/vst3/ZamCompX2.vst3|2046504473616C633250435A00000000";

// Both builds in this process on the plugin's CPU, one right after the other in every round.
// Argument: frames per plugin call.
void BM_Lv2AgainstVst3InProcess(benchmark::State& state) {
  const lm::WavData input = lm::bench::longSignal();
  const uint32_t blockFrames = uint32_t(state.range(0));
  lm::bench::pinTo(lm::bench::kPluginCpu);
  auto lv2 = lm::bench::preparedPlugin(state, kLv2Id, blockFrames);
  auto vst3 = lm::bench::preparedPlugin(state, kVst3Id, blockFrames);
  if (!lv2 || !vst3) return;
  std::vector<float> output(input.samples.size());
  lm::bench::SideBySide rounds;
  for (auto _ : state) {
    const double lv2Time =
        lm::bench::millisecondsOf([&] { lm::bench::renderInProcess(*lv2, input, blockFrames, output); });
    rounds.addRound(lv2Time,
                    lm::bench::millisecondsOf([&] { lm::bench::renderInProcess(*vst3, input, blockFrames, output); }));
  }
  benchmark::DoNotOptimize(output.data());
  rounds.report(state, "lv2_ms", "vst3_ms");
}

void BM_Lv2PipeAgainstInProcess(benchmark::State& state) { lm::bench::renderPipeAgainstInProcess(state, kLv2Id); }

// 512 frames is the application's live size.
BENCHMARK(BM_Lv2AgainstVst3InProcess)->Arg(lm::bench::kRenderBlockFrames)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_Lv2PipeAgainstInProcess)->Arg(lm::bench::kRenderBlockFrames)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  lm::bench::runBenchmarksBesideMainLoop(argc, argv);
}
