/*
 * Runs the status thread: every 20 ms it takes the server's statusMutex and has one StatusPass
 * report the device's notices, then the stream. The device report comes first, so a device it
 * closes is already seen as not open by the stream report in the same pass.
 */
#include "audio/status_reporter.h"

#include <chrono>
#include <thread>

#include "audio/audio_server.h"
#include "audio/fx_client.h"
#include "audio/stream_clock.h"
#include "core/output.h"

namespace lm {
namespace {

constexpr auto kPassInterval = std::chrono::milliseconds(20);

// One pass's view of the server, all under its statusMutex.
class StatusPass {
 public:
  explicit StatusPass(AudioServer& server) : device_(server.device), stream_(server.stream) {}

  void reportDeviceNotice();
  void reportStream();

 private:
  double streamClock();
  void reportFxLink(FxClient& fx);
  Json statusEvent();

  ServerDevice& device_;
  Stream& stream_;
};

Json numbers(const float* values, uint32_t count) {
  Json list = Json::makeArray();
  for (uint32_t i = 0; i < count; ++i) list.push(values[i]);
  return list;
}

void StatusPass::reportDeviceNotice() {
  if (!device_.isOpen()) return;
  uint32_t notice = device_.playback()->takeNotice();
  // A stalled stream overrides any notice and is handled as stopped, closing the device just as
  // the system's stop would.
  if (device_.stalled()) notice = kNoticeStopped;
  if (notice == kNoticeStopped) {
    device_.close();
    emitEvent(Json{{"event", "device"}, {"state", "stopped"}});
  } else if (notice == kNoticeRerouted || notice == kNoticeChanged) {
    emitEvent(Json{{"event", "device"}, {"state", notice == kNoticeRerouted ? "rerouted" : "changed"},
                   {"device", device_.describe()}});
  }
}

// The newest clock record as seconds of audible device time.
double StatusPass::streamClock() {
  // The result is ignored: with no new record, current() still holds the last one taken, and the
  // clock extrapolates from it.
  stream_.clock.takeFresh();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return clockSeconds(stream_.clock.current(), now, device_.playback()->sampleRate(),
                      device_.playback()->latencyFrames());
}

// The FX link's news: a stall once, and a host latency that has moved away from the one
// the stream was aligned to, once per new value (returning to the latched one re-arms it).
void StatusPass::reportFxLink(FxClient& fx) {
  // exchange(false) clears the flag as it reads it, so each stall is reported once.
  if (fx.stalled.exchange(false)) emitEvent(Json{{"event", "fxStalled"}, {"gen", stream_.gen}});
  if (!fx.active.load() || !fx.latched.load(std::memory_order_acquire)) return;
  const uint32_t latency = fx.region.header->latency.load(std::memory_order_relaxed);
  const uint32_t latched = fx.latency.load(std::memory_order_relaxed);
  // Example: latched 256, the host moves to 512 and this reports once; later passes still at 512
  // match reportedLatency and stay quiet; back at 256 it re-arms, so a new move to 512 is reported
  // again.
  if (latency != latched && latency != fx.reportedLatency) {
    fx.reportedLatency = latency;
    emitEvent(Json{{"event", "fxLatency"}, {"gen", stream_.gen}, {"latency", latency}});
  } else if (latency == latched) {
    fx.reportedLatency = kFxNoLatencyReported;
  }
}

Json StatusPass::statusEvent() {
  Json status{{"event", "status"},
              {"gen", stream_.gen},
              {"clock", streamClock()},
              {"running", stream_.clock.current().full},
              {"xruns", stream_.xruns.load()}};
  if (const FxClient* fx = stream_.fx.get()) {
    status.set("fxLatency", fx->latency.load(std::memory_order_relaxed))
        .set("fxLeadFrames", fx->lead * fx->region.layout.frames)
        .set("fx", fx->active.load());
  }
  if (stream_.metersReady.load(std::memory_order_acquire)) {
    const MeterSnapshot& meters = stream_.meters;
    status.set("meters", Json{{"pre", numbers(meters.pre, meters.rows)},
                              {"post", numbers(meters.post, meters.rows)},
                              {"out", numbers(meters.out, meters.outs)}});
    // Clearing metersReady with release hands the snapshot back to the callback, which may then
    // overwrite it, so the copies into the JSON above must come first.
    stream_.metersReady.store(false, std::memory_order_release);
  }
  return status;
}

void StatusPass::reportStream() {
  if (!device_.isOpen() || stream_.state.load() == kIdle) return;
  // endedPending is cleared as it is read, so only the first pass after the end sees ended and
  // sends the last status and the ended event.
  const bool ended = stream_.endedPending.exchange(false);
  if (stream_.state.load() == kEnded && !ended) return;  // an ended stream reports once
  if (stream_.fx) reportFxLink(*stream_.fx);
  // Swapping in -1 sends the primed event once per stream; its frame count becomes seconds at the
  // device's rate.
  const int64_t primedAt = stream_.primedAt.exchange(-1);
  if (primedAt != -1)
    emitEvent(Json{{"event", "primed"},
                   {"gen", stream_.gen},
                   {"clock", double(primedAt) / device_.playback()->sampleRate()}});
  emitEvent(statusEvent());
  if (ended && stream_.decoder)
    emitEvent(Json{{"event", "ended"},
                   {"gen", stream_.gen},
                   {"code", stream_.decoder->exitCode()},
                   {"stderr", stream_.decoder->stderrText()}});
}

}  // namespace

void startStatusThread(AudioServer& server) {
  std::thread([&server] {
    StatusPass pass(server);
    for (;;) {
      std::this_thread::sleep_for(kPassInterval);
      std::lock_guard lock(server.statusMutex);
      pass.reportDeviceNotice();
      pass.reportStream();
    }
  }).detach();
}

}  // namespace lm
