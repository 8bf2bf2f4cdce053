// Offline render of a 30 s stereo file through our ARA test plug-in, against the same session
// rendering in this process: with the blocks in a render region (shared memory, eight blocks of
// 8192 frames in flight, as lmctl has), both the region the session kept from its last
// render and, as a session's first render has it, one made for the render; and over the pipe
// ("araRenderBlock" of 8192 frames, four requests in flight). Each round renders the whole file
// from "araRenderBegin" to "araRenderEnd". Three more paths, timed beside them, are floors: the
// in-process render into a region's slots with each block then copied out, the same on a render
// region's thread with this thread copying out (handing blocks between two threads, without a
// process boundary), and the in-process render with each block then written into a pipe that
// another thread drains.
// As in the server, the main thread runs the event loop and the benchmark runs on another thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "ara/ara_session.h"
#include "bench/long_signal.h"
#include "bench/main_loop_bench.h"
#include "bench/side_by_side.h"
#include "client/host_client.h"
#include "client/render_region.h"
#include "client/wav_file.h"
#include "core/render_consumer.h"
#include "core/write_all.h"
#include "testplugins/lm_test_ara/test_ara.h"
#include "ui/main_thread.h"

namespace {

constexpr uint32_t kRegionSlots = 8;
constexpr uint32_t kBlockFrames = 8192;
const std::string kPluginId =
    "vst3:" + std::string(LM_TEST_VST3_DIR) + "/LmTestAra.vst3|" + std::string(lmtest::kAraEffectClassId);

std::string writeLongFile() {
  const lm::WavData wav = lm::bench::longSignal();
  const std::string path = std::filesystem::temp_directory_path() / "lm-ara-bench.wav";
  std::string error;
  lm::writeWav(path, wav, error);
  return path;
}

lm::Json openRequest(const std::string& path) {
  lm::Json channels = lm::Json::makeArray();
  channels.push(lm::Json{{"channel", 0}}).push(lm::Json{{"channel", 1}});
  return lm::Json{{"cmd", "araOpen"}, {"pluginId", kPluginId}, {"path", path}, {"channels", channels}};
}

// Keeps a few "araRenderBlock" requests in flight, as a client does that renders ahead, so the
// pipe's round trip overlaps the server's rendering.
bool renderOverPipe(lm::HostClient& host, uint64_t frames) {
  constexpr size_t kInFlight = 4;
  host.request(lm::Json{{"cmd", "araRenderBegin"}});
  std::deque<uint32_t> waiting;
  for (uint64_t sent = 0; sent < frames || !waiting.empty();) {
    if (sent < frames && waiting.size() < kInFlight) {
      waiting.push_back(host.send(lm::Json{{"cmd", "araRenderBlock"}, {"frames", kBlockFrames}}));
      sent += kBlockFrames;
      continue;
    }
    lm::Frame reply;
    if (!host.waitFor(waiting.front(), reply)) return false;
    waiting.pop_front();
  }
  host.request(lm::Json{{"cmd", "araRenderEnd"}});
  return true;
}

lm::Json beginInto(const std::string& region) { return lm::Json{{"cmd", "araRenderBegin"}, {"region", region}}; }

// The file's blocks rendered into the region's slots, the client copying each out as lmctl does.
bool streamFile(lm::HostClient& host, lm::RenderRegionClient& region, uint64_t frames, std::vector<float>& out) {
  const uint64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
  out.resize(size_t(kBlockFrames) * 2);
  auto fill = [](uint64_t block, const lm::FxSlot&) { return std::pair{uint32_t{0}, double(block * kBlockFrames)}; };
  auto take = [&out](uint64_t, const lm::FxSlot& slot) { std::copy_n(slot.samples, out.size(), out.data()); };
  std::string error;
  const bool streamed = region.stream(blocks, {fill, take}, error);
  host.request(lm::Json{{"cmd", "araRenderEnd"}});
  return streamed;
}

// A session's first render: a region made for it, every page of it faulted in on both sides.
bool renderOverFreshRegion(lm::HostClient& host, uint64_t frames, std::vector<float>& out) {
  std::string error;
  auto region = lm::RenderRegionClient::attach(host, beginInto, 2, kBlockFrames, kRegionSlots, error);
  return region && streamFile(host, *region, frames, out);
}

// A later render: into the region the session kept.
bool renderOverKeptRegion(lm::HostClient& host, lm::RenderRegionClient& region, uint64_t frames,
                          std::vector<float>& out) {
  std::string error;
  return region.reattach(beginInto, error) && streamFile(host, region, frames, out);
}

void renderInProcess(lm::AraSession& session, uint64_t frames, std::vector<float>& out) {
  lm::Json info;
  std::string error;
  session.renderBegin(info, error);
  for (uint64_t done = 0; done < frames; done += kBlockFrames) session.renderBlock(kBlockFrames, out);
  session.renderEnd();
}

// A pipe as roomy as the server's, drained by a thread of its own as a client would.
class DrainedPipe {
 public:
  DrainedPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    drain_ = std::thread([fd = fds_[0]] {
      std::vector<char> buffer(1 << 16);
      while (read(fd, buffer.data(), buffer.size()) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    close(fds_[1]);
    if (drain_.joinable()) drain_.join();
    close(fds_[0]);
  }
  int writeEnd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread drain_;
};

void renderInProcessIntoPipe(lm::AraSession& session, uint64_t frames, std::vector<float>& out, int pipe) {
  lm::Json info;
  std::string error;
  session.renderBegin(info, error);
  for (uint64_t done = 0; done < frames; done += kBlockFrames) {
    session.renderBlock(kBlockFrames, out);
    lm::writeAll(pipe, out.data(), out.size() * sizeof(float));
  }
  session.renderEnd();
}

void renderInProcessThroughRegion(lm::AraSession& session, uint64_t frames, lm::FxRegion& region,
                                  std::vector<float>& out) {
  lm::Json info;
  std::string error;
  session.renderBegin(info, error);
  out.resize(size_t(kBlockFrames) * 2);
  for (uint64_t done = 0, block = 0; done < frames; done += kBlockFrames, ++block) {
    float* slot = region.slot(block).samples;
    session.renderBlock(kBlockFrames, slot);
    std::copy_n(slot, out.size(), out.data());
  }
  session.renderEnd();
}

// The in-process render on a render region's own thread, as the server renders, with this
// thread taking each block out as the client does: the cost of handing the blocks between two
// threads, which on this machine's two CPUs is paid without any process boundary.
void renderInProcessOnRegionThread(lm::AraSession& session, uint64_t frames, std::unique_ptr<lm::FxRegion>& region,
                                   std::vector<float>& out) {
  lm::Json info;
  std::string error;
  session.renderBegin(info, error);
  out.resize(size_t(kBlockFrames) * 2);
  lm::FxHeader& header = *region->header;
  lm::FxRegion& slots = *region;
  lm::RenderConsumer renderer(std::move(region), [&session](float* samples, uint32_t count, double) {
    session.renderBlock(count, samples);
    return uint32_t{0};
  });
  const uint64_t first = header.written.load(), end = first + (frames + kBlockFrames - 1) / kBlockFrames;
  for (uint64_t block = first, submitted = first; block < end; ++block) {
    for (; submitted < end && submitted - block < kRegionSlots; ++submitted) {
      header.written.store(submitted + 1);
      slots.post();
    }
    header.replyAt.store(std::min(submitted, block + kRegionSlots / 2 + 1));
    while (header.consumed.load() <= block) slots.waitReply(1000);
    std::copy_n(slots.slot(block).samples, out.size(), out.data());
  }
  region = renderer.stop();
  session.renderEnd();
}

void BM_AraRenderRegionAndPipeAgainstInProcess(benchmark::State& state) {
  const std::string path = writeLongFile();
  std::string error;
  // The fresh regions have a server of their own, which would otherwise let the kept one go.
  std::unique_ptr<lm::HostClient> host, freshHost;
  lm::Json info;
  for (auto* server : {&host, &freshHost}) {
    *server = lm::HostClient::start(lm::HostOptions{LM_HOST_BINARY, {}, {"LM_AUDIO_NULL=1"}, ""}, error);
    if (!*server) return state.SkipWithError(error.c_str());
    info = (*server)->request(openRequest(path));
    if (info.has("error")) return state.SkipWithError(info.dump().c_str());
  }
  lm::AraOpenRequest request;
  request.pluginId = kPluginId;
  request.path = path;
  request.channels = {{0, "", ""}, {1, "", ""}};
  auto session = lm::AraSession::open(request, [](const lm::Json&) {}, error);
  if (!session) return state.SkipWithError(error.c_str());
  const uint64_t frames = uint64_t(info["frames"].numVal);
  std::vector<float> out;
  DrainedPipe drained;
  auto benchRegion = [&error](const std::string& suffix) {
    return lm::FxRegion::create("/lmfx-bench-" + std::to_string(getpid()) + suffix, 2, kBlockFrames, kRegionSlots,
                                error, lm::RegionKind::kRender);
  };
  auto floorRegion = benchRegion("-ara"), threadRegion = benchRegion("-ara-thread");
  if (!floorRegion || !threadRegion) return state.SkipWithError(error.c_str());
  auto keptRegion = lm::RenderRegionClient::attach(*host, beginInto, 2, kBlockFrames, kRegionSlots, error);
  if (!keptRegion || !streamFile(*host, *keptRegion, frames, out)) return state.SkipWithError(error.c_str());
  // Timed in turn every round, each round starting one path later, so that no path always
  // runs in the wake of the same other one.
  enum Path { kKeptRegion, kFreshRegion, kPipe, kInProcess, kRegionFloor, kThreadFloor, kPipeFloor, kPaths };
  const std::function<bool()> paths[kPaths] = {
      [&] { return renderOverKeptRegion(*host, *keptRegion, frames, out); },
      [&] { return renderOverFreshRegion(*freshHost, frames, out); },
      [&] { return renderOverPipe(*host, frames); },
      [&] {
        renderInProcess(*session, frames, out);
        return true;
      },
      [&] {
        renderInProcessThroughRegion(*session, frames, *floorRegion, out);
        return true;
      },
      [&] {
        renderInProcessOnRegionThread(*session, frames, threadRegion, out);
        return true;
      },
      [&] {
        renderInProcessIntoPipe(*session, frames, out, drained.writeEnd());
        return true;
      },
  };
  lm::bench::SideBySide rounds[kPaths];
  size_t round = 0;
  for (auto _ : state) {
    double times[kPaths];
    for (size_t i = 0; i < kPaths; ++i) {
      const size_t path = (round + i) % kPaths;
      bool ok = true;
      times[path] = lm::bench::millisecondsOf([&] { ok = paths[path](); });
      if (!ok) return state.SkipWithError("the server stopped answering");
    }
    ++round;
    for (size_t path = 0; path < kPaths; ++path) rounds[path].addRound(times[path], times[kInProcess]);
  }
  benchmark::DoNotOptimize(out.data());
  rounds[kKeptRegion].report(state, "region_ms", "in_process_ms", "region_ratio");
  rounds[kFreshRegion].report(state, "fresh_region_ms", "in_process_ms", "fresh_region_ratio");
  rounds[kRegionFloor].report(state, "region_floor_ms", "in_process_ms", "region_floor_ratio");
  rounds[kThreadFloor].report(state, "thread_floor_ms", "in_process_ms", "thread_floor_ratio");
  rounds[kPipe].report(state, "pipe_ms", "in_process_ms", "pipe_ratio");
  rounds[kPipeFloor].report(state, "pipe_floor_ms", "in_process_ms", "pipe_floor_ratio");
}

BENCHMARK(BM_AraRenderRegionAndPipeAgainstInProcess)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("LM_AUDIO_NULL", "1", 1);
  lm::bench::runBenchmarksBesideMainLoop(argc, argv);
}
