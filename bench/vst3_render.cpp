// A real plugin (ZamCompX2, stereo) rendering a long file in 512-frame blocks: through the
// plugin-host server over its pipes, against the same plugin driven in this process through
// the same instance class. Also the time to load and prepare one plugin, warm (module already
// loaded) and cold (in a fresh server). As in the server, the
// main thread runs the event loop (the plugin's main-thread work lands there) and the
// benchmarks run on another thread.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "bench/main_loop_bench.h"
#include "bench/side_by_side.h"
#include "client/host_client.h"
#include "client/render.h"
#include "core/thread_checks.h"
#include "engine/interleave.h"
#include "plugins/plugin_format.h"
#include "ui/main_thread.h"

namespace {

const std::string kPluginId = "vst3:/usr/lib/vst3/ZamCompX2.vst3|2046504473616C633250435A00000000";
constexpr uint32_t kBlockFrames = 512;
constexpr uint32_t kSeconds = 30;
constexpr int kPluginCpu = 1;
constexpr int kClientCpu = 0;

lm::WavData longSignal() {
  lm::WavData wav{2, 48000, std::vector<float>(size_t(2) * 48000 * kSeconds)};
  for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = 0.5f * float(std::sin(0.013 * double(i)));
  return wav;
}

// The in-process baseline: split, process, join, block by block, with the engine's stereo copies.
void renderInProcess(lm::PluginInstance& plugin, const lm::WavData& input, uint32_t blockFrames,
                     std::vector<float>& output) {
  std::vector<float> left(blockFrames), right(blockFrames);
  float* planes[2] = {left.data(), right.data()};
  plugin.reset();
  LM_AUDIO_THREAD_SCOPE();
  for (uint32_t at = 0; at < input.frames(); at += blockFrames) {
    uint32_t n = std::min(blockFrames, input.frames() - at);
    lm::deinterleaveStereo(input.samples.data() + size_t(at) * 2, left.data(), right.data(), n);
    plugin.process(planes, n, at);
    lm::interleaveStereo(output.data() + size_t(at) * 2, left.data(), right.data(), n);
  }
}

// Pins the calling thread to one CPU; a process started afterwards inherits the pin.
void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The same render through the server and in this process, one right after the other in every
// round. The plugin always runs on CPU 1 (the server is started there; the in-process render
// moves there) and the client on CPU 0: the two virtual CPUs of this machine drift apart in
// speed by up to a factor of two, so otherwise the figure says which CPU each side landed on.
void BM_RenderPipeAgainstInProcess(benchmark::State& state) {
  const lm::WavData input = longSignal();
  const uint32_t blockFrames = uint32_t(state.range(0));
  std::string error;
  pinTo(kPluginCpu);
  auto host = lm::HostClient::start(lm::HostOptions{LM_HOST_BINARY, {}, {}, ""}, error);
  if (!host) return state.SkipWithError(error.c_str());
  auto plugin = lm::createPlugin(kPluginId, error);
  if (!plugin || !plugin->prepare(48000, blockFrames, 2, 2, error)) return state.SkipWithError(error.c_str());
  lm::WavData piped;
  std::vector<float> direct(input.samples.size());
  lm::bench::SideBySide rounds;
  for (auto _ : state) {
    bool ok = true;
    pinTo(kClientCpu);
    const double pipeTime = lm::bench::millisecondsOf([&] {
      ok = lm::renderFile(*host, input, {{kPluginId, ""}}, lm::RenderOptions{blockFrames, {}}, piped, error);
    });
    if (!ok) return state.SkipWithError(error.c_str());
    pinTo(kPluginCpu);
    rounds.addRound(pipeTime, lm::bench::millisecondsOf([&] { renderInProcess(*plugin, input, blockFrames, direct); }));
  }
  benchmark::DoNotOptimize(direct.data());
  rounds.report(state, "pipe_ms", "in_process_ms");
}

void BM_LoadAndPrepare(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    auto plugin = lm::createPlugin(kPluginId, error);
    if (!plugin || !plugin->prepare(48000, kBlockFrames, 2, 2, error)) return state.SkipWithError(error.c_str());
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
