// The FX link under load: this process plays the audio output server's part with its own
// callback code (lmaudio), called by a thread that wakes every 64 frames at 48 kHz like a
// device, for SECONDS (60 unless given); a plugin-host server runs one gain insert on the
// blocks; a third process keeps both cores busy. Counts the blocks the host did not finish in
// time, once with realtime scheduling for the callback and the host's link thread, once with
// it refused (the host started without CAP_SYS_NICE).
//
//   fx_link_soak [SECONDS]
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/fx_client.h"
#include "audio/fx_link.h"
#include "audio/playback_callback.h"
#include "audio/stream.h"
#include "bench/link_host.h"
#include "link/realtime_thread.h"

namespace {

constexpr double kRate = lm::bench::kLinkRate;
constexpr uint32_t kPeriod = lm::bench::kLinkFrames;
constexpr uint32_t kChannels = lm::bench::kLinkChannels;
constexpr long kPeriodNanoseconds = long(1e9 * kPeriod / kRate);

[[noreturn]] void spin() {
  for (uint64_t n = 0;; ++n) asm volatile("" : "+r"(n));
}

// Two threads that spin for ever in a child process, which dies with this one.
pid_t startLoad() {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::thread(spin).detach();
  spin();
}

std::string readAll(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

struct SoakResult {
  bool hostRealtime = false;
  bool callbackRealtime = false;
  uint64_t periods = 0;
  uint64_t lateWakeups = 0;  // periods the callback thread itself began more than a period late
  uint32_t lateBlocks = 0;
  bool stalled = false;
};

// A plugin-host server with one gain insert, attached to `region`; without realtime it runs
// without the capability that grants it.
std::unique_ptr<lm::HostClient> startHost(bool realtime, const std::string& region, const std::string& log) {
  lm::HostOptions options{LM_HOST_BINARY, {}, {}, log};
  if (!realtime) options = {"/usr/bin/setpriv", {"--bounding-set", "-sys_nice", "--inh-caps", "-sys_nice", LM_HOST_BINARY}, {}, log};
  std::string error;
  auto host = lm::bench::startLinkHost(options, LM_GAIN_PLUGIN_ID, error);
  if (!host || !lm::bench::attachLinkHost(*host, region, error)) {
    std::fprintf(stderr, "fx_link_soak: %s\n", error.c_str());
    return nullptr;
  }
  return host;
}

// The audio server's side: its stream, the callback's state as an open stereo device with
// 64-frame periods sets it up, and its FX link's region.
struct ServerSide {
  lm::Stream stream;
  lm::Playback playback{stream, nullptr};
  lm::FxLink link{[this] { stream.stop(); }};
};

bool prepareServerSide(ServerSide& server, std::string& region) {
  server.stream.fileChannels = kChannels;
  server.stream.mixLanes = kChannels;
  lm::OutputFormat device;
  device.sampleRate = kRate;
  device.channels = kChannels;
  device.periodFrames = kPeriod;
  server.playback.prepare(device);
  std::string error;
  if (!server.link.create(kChannels, region, error)) {
    std::fprintf(stderr, "fx_link_soak: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The device's thread: a period of audio into the ring, then the callback, every 64 frames.
void runPeriods(ServerSide& server, uint64_t periods, bool realtime, SoakResult& result) {
  std::thread device([&] {
    if (realtime) result.callbackRealtime = lm::promoteAudioThread(kPeriod / kRate);
    std::vector<float> feed(kPeriod * kChannels, 0.25f), out(kPeriod * kChannels);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint64_t p = 0; p < periods; ++p) {
      server.stream.ring.write(feed.data(), feed.size());
      server.playback.render(out.data(), kPeriod);
      next.tv_nsec += kPeriodNanoseconds;
      if (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long behind = (now.tv_sec - next.tv_sec) * 1000000000L + (now.tv_nsec - next.tv_nsec);
      if (behind > kPeriodNanoseconds) ++result.lateWakeups;
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  });
  device.join();
}

bool soak(double seconds, bool realtime, SoakResult& result) {
  const auto server = std::make_unique<ServerSide>();
  lm::Stream& stream = server->stream;
  std::string region;
  if (!prepareServerSide(*server, region)) return false;
  const std::string log = "/tmp/fx_link_soak-" + std::to_string(getpid()) + ".log";
  auto host = startHost(realtime, region, log);
  if (!host) return false;
  // The stream starts with 4096 frames decoded, as a prebuffer would hold them.
  stream.ring.init(1 << 14);
  const std::vector<float> prebuffer(4096 * kChannels, 0.25f);
  stream.ring.write(prebuffer.data(), prebuffer.size());
  stream.prebufferFrames = 0;
  stream.reprimeFrames = 0;
  std::string error;
  if (!(stream.fx = server->link.arm(stream.fxFeed(), kChannels, kPeriod, 0, error))) {
    std::fprintf(stderr, "fx_link_soak: %s\n", error.c_str());
    return false;
  }
  stream.state.store(lm::kPriming);
  const uint32_t xruns = stream.xruns.load();
  result.periods = uint64_t(seconds * kRate / kPeriod);
  runPeriods(*server, result.periods, realtime, result);
  result.lateBlocks = stream.xruns.load() - xruns;
  result.stalled = stream.fx->stalled.load();
  stream.stop();
  host.reset();
  server->link.destroy();
  result.hostRealtime = readAll(log).find("realtime scheduling (SCHED_FIFO)") != std::string::npos;
  unlink(log.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: fx_link_soak [SECONDS]\n");
    return 2;
  }
  const pid_t load = startLoad();
  int status = 0;
  for (bool realtime : {true, false}) {
    SoakResult result;
    if (!soak(seconds, realtime, result)) {
      status = 1;
      break;
    }
    std::printf("%s: %.0f s, %llu periods of 64 frames, both cores loaded: %u late blocks%s; host link thread %s, "
                "callback thread %s; %llu periods began over a period late\n",
                realtime ? "realtime asked" : "realtime refused", seconds,
                static_cast<unsigned long long>(result.periods), result.lateBlocks, result.stalled ? ", link stalled" : "",
                result.hostRealtime ? "SCHED_FIFO" : "ordinary", result.callbackRealtime ? "SCHED_FIFO" : "ordinary",
                static_cast<unsigned long long>(result.lateWakeups));
  }
  kill(load, SIGKILL);
  waitpid(load, nullptr, 0);
  return status;
}
