// Blocks per second of 2-channel, 256-frame audio blocks through the plugin-host server over
// its pipes, next to the same bytes echoed by a process that does nothing but echo frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "client/host_client.h"

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrames = 256;

void roundTrips(benchmark::State& state, lm::HostClient& host) {
  std::vector<float> samples(kChannels * kFrames, 0.25f);
  lm::Frame reply;
  for (auto _ : state) {
    if (!host.waitFor(host.sendAudio(kChannels, kFrames, -1.0, samples.data()), reply) ||
        reply.kind != lm::kFrameAudio) {
      state.SkipWithError("no audio block came back");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());  // items = blocks
}

std::unique_ptr<lm::HostClient> start(const char* binary) {
  std::string error;
  auto host = lm::HostClient::start(lm::HostOptions{binary, {}, {}, ""}, error);
  if (!host) std::fprintf(stderr, "%s\n", error.c_str());
  return host;
}

void BM_EchoProcess(benchmark::State& state) {
  auto echo = start(LM_FRAME_ECHO);
  if (echo) roundTrips(state, *echo);
}

// Prepared for two channels with no chains: the engine has nothing to run.
void BM_ServerNothingPrepared(benchmark::State& state) {
  auto host = start(LM_HOST_BINARY);
  if (!host) return;
  host->request(lm::Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 4096}, {"channels", kChannels}});
  roundTrips(state, *host);
}

// One trivial insert: our own gain effect at unity on both channels.
void BM_ServerOneGainInsert(benchmark::State& state) {
  auto host = start(LM_HOST_BINARY);
  if (!host) return;
  host->request(lm::Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 4096}, {"channels", kChannels}});
  lm::Json channels = lm::Json::makeArray(), inserts = lm::Json::makeArray();
  channels.push(0).push(1);
  inserts.push(lm::Json{{"slotId", "gain"}, {"pluginId", LM_GAIN_PLUGIN_ID}});
  lm::Json chain = host->request(lm::Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  if (!chain["inserts"].array()[0]["ok"].boolVal) return state.SkipWithError(chain.dump().c_str());
  roundTrips(state, *host);
}

BENCHMARK(BM_EchoProcess)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ServerNothingPrepared)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ServerOneGainInsert)->MinTime(2.0)->UseRealTime();

}  // namespace
