#pragma once
// A long file rendered through one real plugin in 512-frame blocks (or as given), for the
// benchmarks that compare ways of running it: through the plugin-host server over its pipes,
// and driven in this process through its instance class the engine's way. The plugin always
// runs on CPU 1 (a server is started there; an in-process render moves there) and the client
// on CPU 0: the two virtual CPUs of this machine drift apart in speed by up to a factor of
// two, so otherwise a figure says which CPU each side landed on.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/long_signal.h"
#include "bench/main_loop_bench.h"
#include "bench/side_by_side.h"
#include "client/host_client.h"
#include "client/render.h"
#include "core/thread_checks.h"
#include "engine/interleave.h"
#include "plugins/plugin_format.h"

namespace lm::bench {

constexpr uint32_t kRenderBlockFrames = 512;
constexpr int kPluginCpu = 1;
constexpr int kClientCpu = 0;

// Pins the calling thread to one CPU; a process started afterwards inherits the pin.
inline void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// [control thread] The plugin created and prepared for a stereo render in `blockFrames` blocks;
// null with the benchmark skipped when it cannot be.
inline std::unique_ptr<PluginInstance> preparedPlugin(benchmark::State& state, const std::string& pluginId,
                                                      uint32_t blockFrames) {
  std::string error;
  auto plugin = createPlugin(pluginId, error);
  if (plugin && plugin->prepare(48000, blockFrames, 2, 2, error)) return plugin;
  state.SkipWithError((pluginId + ": " + error).c_str());
  return nullptr;
}

// The in-process baseline: split, process, join, block by block, with the engine's stereo copies.
inline void renderInProcess(PluginInstance& plugin, const WavData& input, uint32_t blockFrames,
                            std::vector<float>& output) {
  std::vector<float> left(blockFrames), right(blockFrames);
  float* planes[2] = {left.data(), right.data()};
  plugin.reset();
  LM_AUDIO_THREAD_SCOPE();
  for (uint32_t at = 0; at < input.frames(); at += blockFrames) {
    uint32_t n = std::min(blockFrames, input.frames() - at);
    deinterleaveStereo(input.samples.data() + size_t(at) * 2, left.data(), right.data(), n);
    plugin.process(planes, n, at);
    interleaveStereo(output.data() + size_t(at) * 2, left.data(), right.data(), n);
  }
}

// The same render through a server and in this process, one right after the other in every
// round. Argument: frames per plugin call.
inline void renderPipeAgainstInProcess(benchmark::State& state, const std::string& pluginId) {
  const WavData input = longSignal();
  const uint32_t blockFrames = uint32_t(state.range(0));
  std::string error;
  pinTo(kPluginCpu);
  auto host = HostClient::start(HostOptions{LM_HOST_BINARY, {}, {}, ""}, error);
  if (!host) return state.SkipWithError(error.c_str());
  auto plugin = preparedPlugin(state, pluginId, blockFrames);
  if (!plugin) return;
  WavData piped;
  std::vector<float> direct(input.samples.size());
  SideBySide rounds;
  for (auto _ : state) {
    bool ok = true;
    pinTo(kClientCpu);
    const double pipeTime = millisecondsOf([&] {
      const RenderOptions options{.blockFrames = blockFrames, .pipe = true};
      ok = renderFile(*host, input, {{pluginId, ""}}, options, piped, error);
    });
    if (!ok) return state.SkipWithError(error.c_str());
    pinTo(kPluginCpu);
    rounds.addRound(pipeTime, millisecondsOf([&] { renderInProcess(*plugin, input, blockFrames, direct); }));
  }
  benchmark::DoNotOptimize(direct.data());
  rounds.report(state, "pipe_ms", "in_process_ms");
}

}  // namespace lm::bench
