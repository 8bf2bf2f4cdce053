// A real plugin (ZamCompX2, stereo) rendering a long file: through the plugin-host server with
// the blocks in a render region (shared memory) and over its pipes, against the same plugin
// driven in this process through the same instance class (bench/plugin_render.h), and against
// the floor of any shared-memory design: the in-process render with every block copied into a
// region first and out of it after. Also the time to load and prepare one plugin, warm (module
// already loaded) and cold (in a fresh server). As in the server, the main thread runs the
// event loop (the plugin's main-thread work lands there) and the benchmarks run on another
// thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/plugin_render.h"
#include "client/host_client.h"
#include "core/fx_region.h"

namespace {

const std::string kPluginId = "vst3:/usr/lib/vst3/ZamCompX2.vst3|2046504473616C633250435A00000000";
constexpr uint32_t kBlockFrames = lm::bench::kRenderBlockFrames;
// Frames of a region's slot in the floor: what the client puts in one for a stereo file at 512
// and at 4096 frames per plugin call.
constexpr uint32_t kSlotFrames = 8192;

// The floor: the in-process render, each slot's worth of input copied into a render region's
// slot, processed there and copied out.
void renderInProcessThroughRegion(lm::PluginInstance& plugin, const lm::WavData& input, uint32_t blockFrames,
                                  lm::FxRegion& region, std::vector<float>& output) {
  std::vector<float> left(blockFrames), right(blockFrames);
  float* planes[2] = {left.data(), right.data()};
  plugin.reset();
  LM_AUDIO_THREAD_SCOPE();
  for (uint32_t first = 0, slot = 0; first < input.frames(); first += kSlotFrames, ++slot) {
    const uint32_t frames = std::min(kSlotFrames, input.frames() - first);
    float* samples = region.slot(slot).samples;
    std::copy_n(input.samples.data() + size_t(first) * 2, size_t(frames) * 2, samples);
    for (uint32_t at = 0; at < frames; at += blockFrames) {
      uint32_t n = std::min(blockFrames, frames - at);
      lm::deinterleaveStereo(samples + size_t(at) * 2, left.data(), right.data(), n);
      plugin.process(planes, n, first + at);
      lm::interleaveStereo(samples + size_t(at) * 2, left.data(), right.data(), n);
    }
    std::copy_n(samples, size_t(frames) * 2, output.data() + size_t(first) * 2);
  }
}

// The same render through the server's render region, through its pipe, in this process and
// at the floor, one right after the other in every round (CPUs as bench/plugin_render.h pins
// them).
void BM_RenderRegionAndPipeAgainstInProcess(benchmark::State& state) {
  const lm::WavData input = lm::bench::longSignal();
  const uint32_t blockFrames = uint32_t(state.range(0));
  std::string error;
  lm::bench::pinTo(lm::bench::kPluginCpu);
  auto host = lm::HostClient::start(lm::HostOptions{LM_HOST_BINARY, {}, {}, ""}, error);
  if (!host) return state.SkipWithError(error.c_str());
  auto plugin = lm::bench::preparedPlugin(state, kPluginId, blockFrames);
  if (!plugin) return;
  auto region = lm::FxRegion::create("/lmfx-bench-" + std::to_string(getpid()) + "-floor", 2, kSlotFrames, 4, error,
                                     lm::RegionKind::kRender);
  if (!region) return state.SkipWithError(error.c_str());
  lm::WavData rendered;
  std::vector<float> direct(input.samples.size());
  lm::bench::SideBySide regionRounds, pipeRounds, floorRounds;
  auto renderThroughServer = [&](bool pipe) {
    bool fellBack = false;
    const lm::RenderOptions options{.blockFrames = blockFrames,
                                    .pipe = pipe,
                                    .fellBack = [&](const std::string&) { fellBack = true; }};
    lm::bench::pinTo(lm::bench::kClientCpu);
    const double time = lm::bench::millisecondsOf([&] {
      if (!lm::renderFile(*host, input, {{kPluginId, ""}}, options, rendered, error)) fellBack = true;
    });
    return fellBack ? -1.0 : time;
  };
  for (auto _ : state) {
    const double regionTime = renderThroughServer(false);
    const double pipeTime = renderThroughServer(true);
    if (regionTime < 0 || pipeTime < 0) return state.SkipWithError(("the render failed: " + error).c_str());
    lm::bench::pinTo(lm::bench::kPluginCpu);
    const double inProcessTime =
        lm::bench::millisecondsOf([&] { lm::bench::renderInProcess(*plugin, input, blockFrames, direct); });
    const double floorTime =
        lm::bench::millisecondsOf([&] { renderInProcessThroughRegion(*plugin, input, blockFrames, *region, direct); });
    regionRounds.addRound(regionTime, inProcessTime);
    pipeRounds.addRound(pipeTime, inProcessTime);
    floorRounds.addRound(floorTime, inProcessTime);
  }
  benchmark::DoNotOptimize(direct.data());
  regionRounds.report(state, "region_ms", "in_process_ms", "region_ratio");
  pipeRounds.report(state, "pipe_ms", "in_process_ms", "pipe_ratio");
  floorRounds.report(state, "floor_ms", "in_process_ms", "floor_ratio");
}

void BM_LoadAndPrepare(benchmark::State& state) {
  for (auto _ : state) {
    if (!lm::bench::preparedPlugin(state, kPluginId, kBlockFrames)) return;
  }
}

// What the application waits for the first time it uses a plugin: a fresh server loading the
// module from disk, instantiating and preparing it.
void BM_FirstLoadInFreshServer(benchmark::State& state) {
  lm::Json channels = lm::Json::makeArray(), inserts = lm::Json::makeArray();
  channels.push(0).push(1);
  inserts.push(lm::Json{{"slotId", "s"}, {"pluginId", kPluginId}});
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    auto host = lm::HostClient::start(lm::HostOptions{LM_HOST_BINARY, {}, {}, ""}, error);
    if (!host) return state.SkipWithError(error.c_str());
    host->request(lm::Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", kBlockFrames}, {"channels", 2}});
    state.ResumeTiming();
    lm::Json chain = host->request(lm::Json{{"cmd", "setChain"}, {"channels", channels}, {"inserts", inserts}});
    state.PauseTiming();
    if (!chain["inserts"].array()[0]["ok"].boolVal) return state.SkipWithError(chain.dump().c_str());
    host.reset();
    state.ResumeTiming();
  }
}

// Argument: frames per plugin call. 512 is the application's live size.
BENCHMARK(BM_RenderRegionAndPipeAgainstInProcess)->Arg(kBlockFrames)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_LoadAndPrepare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoadInFreshServer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  lm::bench::runBenchmarksBesideMainLoop(argc, argv);
}
