// The FX link between this process (as the audio output server) and a
// plugin-host server:
// - BM_LinkRoundTrip: one 64-frame stereo block posted to a host with no chain until it is
//   marked processed, next to the same trip through a process that only answers (fx_echo: the
//   semaphore and the shared counters, nothing else), in rounds made side by side. A trip
//   starts a period (64 frames at 48 kHz) after the last, as a device's would, so the other
//   side has gone back to sleep and is woken by the post. Median and 99.9th percentile of
//   each, in microseconds, and the median of the rounds' ratios.
// - BM_LinkBlocksPerSecond / BM_PipeBlocksPerSecond: 64-frame stereo blocks through one gain
//   insert, kept flowing through the link's ring, and through the pipe with as many in flight.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_host.h"
#include "bench/side_by_side.h"
#include "client/host_client.h"
#include "core/child_process.h"
#include "core/fx_region.h"
#include "link/realtime_thread.h"

namespace {

constexpr uint32_t kChannels = lm::bench::kLinkChannels;
constexpr uint32_t kFrames = lm::bench::kLinkFrames;
constexpr uint32_t kSlots = 64;
constexpr int kRounds = 20;
constexpr int kTripsPerRound = 500;
constexpr auto kPeriod = std::chrono::microseconds(1333);

using Clock = std::chrono::steady_clock;

std::string regionName(const char* what) { return "/lmfx-bench-" + std::to_string(getpid()) + "-" + what; }

std::unique_ptr<lm::FxRegion> createRegion(const std::string& name, benchmark::State& state) {
  std::string error;
  auto region = lm::FxRegion::create(name, kChannels, kFrames, kSlots, error);
  if (!region) state.SkipWithError(error.c_str());
  return region;
}

// A plugin-host server with `pluginId` as its one insert when given, attached to `name`.
std::unique_ptr<lm::HostClient> attachedHost(const std::string& name, const std::string& pluginId,
                                             benchmark::State& state) {
  std::string error;
  auto host = lm::bench::startLinkHost(lm::HostOptions{LM_HOST_BINARY, {}, {}, ""}, pluginId, error);
  if (!host || !lm::bench::attachLinkHost(*host, name, error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return host;
}

// Submits the next block as the audio output server does: its audio, then the counter, then
// the wake-up.
void submit(lm::FxRegion& region) {
  const uint64_t block = region.header->written.load(std::memory_order_relaxed);
  const lm::FxSlot slot = region.slot(block);
  std::fill(slot.samples, slot.samples + kChannels * kFrames, 0.25f);
  *slot.position = double(block * kFrames);
  region.header->written.store(block + 1, std::memory_order_release);
  region.post();
}

// One block there and back, a period after the last: from the post until the consumer has
// marked it handled.
double roundTripMicroseconds(lm::FxRegion& region) {
  std::this_thread::sleep_for(kPeriod);
  const uint64_t target = region.header->written.load(std::memory_order_relaxed) + 1;
  const auto start = Clock::now();
  submit(region);
  while (region.header->consumed.load(std::memory_order_acquire) < target) {
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

void BM_LinkRoundTrip(benchmark::State& state) {
  const std::string linkName = regionName("link"), echoName = regionName("echo");
  auto link = createRegion(linkName, state);
  auto echo = createRegion(echoName, state);
  if (!link || !echo) return;
  auto host = attachedHost(linkName, "", state);
  if (!host) return;
  std::string error;
  auto echoProcess = lm::ChildProcess::spawn({LM_FX_ECHO, echoName}, error);
  if (!echoProcess) return state.SkipWithError(error.c_str());
  while (echo->header->running.load() == 0) usleep(1000);
  const bool realtime = lm::promoteAudioThread(kFrames / 48000.0);  // the producer is a device callback

  lm::bench::SideBySide rounds;
  std::vector<double> linkTrips, echoTrips;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<double> linkRound, echoRound;
      for (int i = 0; i < kTripsPerRound; ++i) linkRound.push_back(roundTripMicroseconds(*link));
      for (int i = 0; i < kTripsPerRound; ++i) echoRound.push_back(roundTripMicroseconds(*echo));
      rounds.addRound(percentile(linkRound, 0.5), percentile(echoRound, 0.5));
      linkTrips.insert(linkTrips.end(), linkRound.begin(), linkRound.end());
      echoTrips.insert(echoTrips.end(), echoRound.begin(), echoRound.end());
    }
  }
  echo->header->stop.store(1);
  echo->post();
  echoProcess->wait();
  const sched_param ordinary{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);  // the other benchmarks as they are
  rounds.report(state, "linkMedianUs", "echoMedianUs");
  state.counters["linkP999Us"] = percentile(linkTrips, 0.999);
  state.counters["echoP999Us"] = percentile(echoTrips, 0.999);
  state.counters["realtime"] = realtime;
}

// Blocks keep coming as long as the ring has room, one wake-up each.
void BM_LinkBlocksPerSecond(benchmark::State& state) {
  const std::string name = regionName("rate");
  auto region = createRegion(name, state);
  if (!region) return;
  auto host = attachedHost(name, LM_GAIN_PLUGIN_ID, state);
  if (!host) return;
  lm::FxHeader& header = *region->header;
  for (auto _ : state) {
    while (header.written.load(std::memory_order_relaxed) - header.consumed.load(std::memory_order_acquire) >= kSlots) {
    }
    submit(*region);
  }
  while (header.consumed.load() < header.written.load()) {
  }
  state.SetItemsProcessed(state.iterations());  // items = blocks
}

// As many blocks in flight on the pipe as the link has slots.
void BM_PipeBlocksPerSecond(benchmark::State& state) {
  std::string error;
  auto host = lm::bench::startLinkHost(lm::HostOptions{LM_HOST_BINARY, {}, {}, ""}, LM_GAIN_PLUGIN_ID, error);
  if (!host) return state.SkipWithError(error.c_str());
  std::vector<float> samples(kChannels * kFrames, 0.25f);
  std::deque<uint32_t> inFlight;
  lm::Frame reply;
  auto receive = [&] {
    const bool ok = host->waitFor(inFlight.front(), reply) && reply.kind == lm::kFrameAudio;
    inFlight.pop_front();
    return ok;
  };
  for (auto _ : state) {
    if (inFlight.size() == kSlots && !receive()) return state.SkipWithError("no audio block came back");
    inFlight.push_back(host->sendAudio(kChannels, kFrames, -1.0, samples.data()));
  }
  while (!inFlight.empty()) receive();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LinkRoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkBlocksPerSecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PipeBlocksPerSecond)->MinTime(2.0)->UseRealTime();

}  // namespace
