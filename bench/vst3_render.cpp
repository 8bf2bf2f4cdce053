// A real plugin (ZamCompX2, stereo) rendering a long file: through the plugin-host server over
// its pipes, against the same plugin driven in this process through the same instance class
// (bench/plugin_render.h). Also the time to load and prepare one plugin, warm (module already
// loaded) and cold (in a fresh server). As in the server, the main thread runs the event loop
// (the plugin's main-thread work lands there) and the benchmarks run on another thread.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/plugin_render.h"
#include "client/host_client.h"

namespace {

const std::string kPluginId = "vst3:/usr/lib/vst3/ZamCompX2.vst3|2046504473616C633250435A00000000";
constexpr uint32_t kBlockFrames = lm::bench::kRenderBlockFrames;

void BM_RenderPipeAgainstInProcess(benchmark::State& state) {
  lm::bench::renderPipeAgainstInProcess(state, kPluginId);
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
BENCHMARK(BM_RenderPipeAgainstInProcess)->Arg(kBlockFrames)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_LoadAndPrepare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoadInFreshServer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  lm::bench::runBenchmarksBesideMainLoop(argc, argv);
}
