#include "audio/status_reporter.h"

#include <chrono>
#include <thread>

#include "audio/audio_state.h"
#include "audio/output_device.h"
#include "audio/stream_clock.h"
#include "core/output.h"

namespace lm {
namespace {

constexpr auto kPassInterval = std::chrono::milliseconds(20);

void reportDeviceNotice() {
  uint32_t notice = g.deviceEvent.exchange(kNoNotice);
  if (deviceStalled()) notice = kNoticeStopped;
  if (!deviceIsOpen()) return;
  if (notice == kNoticeStopped) {
    closeDevice();
    emitEvent(Json{{"event", "device"}, {"state", "stopped"}});
  } else if (notice == kNoticeRerouted || notice == kNoticeChanged) {
    emitEvent(Json{{"event", "device"}, {"state", notice == kNoticeRerouted ? "rerouted" : "changed"},
                   {"device", deviceJson()}});
  }
}

// The newest clock record as seconds of audible device time.
double streamClock() {
  g.clock.takeFresh();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return clockSeconds(g.clock.current(), now, g.sampleRate, g.latencyFrames);
}

Json numbers(const float* values, uint32_t count) {
  Json list = Json::makeArray();
  for (uint32_t i = 0; i < count; ++i) list.push(values[i]);
  return list;
}

// The plugin link's news: a stall once, and a host latency that has moved away from the one
// the stream was aligned to, once per new value (returning to the latched one re-arms it).
void reportFxLink() {
  if (g.fxStalled.exchange(false)) emitEvent(Json{{"event", "fxStalled"}, {"gen", gGen}});
  if (!g.fx || !g.fxActive.load() || !g.fxLatched.load(std::memory_order_acquire)) return;
  const uint32_t latency = g.fx->header->latency.load(std::memory_order_relaxed);
  const uint32_t latched = g.fxLatency.load(std::memory_order_relaxed);
  if (latency != latched && latency != g.fxReportedLatency) {
    g.fxReportedLatency = latency;
    emitEvent(Json{{"event", "fxLatency"}, {"gen", gGen}, {"latency", latency}});
  } else if (latency == latched) {
    g.fxReportedLatency = kFxNoLatencyReported;
  }
}

Json statusEvent() {
  Json status{{"event", "status"},
              {"gen", gGen},
              {"clock", streamClock()},
              {"running", g.clock.current().full},
              {"xruns", g.xruns.load()}};
  if (g.fx) {
    status.set("fxLatency", g.fxLatency.load(std::memory_order_relaxed))
        .set("fxLeadFrames", g.fxLead * g.fx->layout.frames)
        .set("fx", g.fxActive.load());
  }
  if (g.metersReady.load(std::memory_order_acquire)) {
    const MeterSnapshot& meters = g.meters;
    status.set("meters", Json{{"pre", numbers(meters.pre, meters.rows)},
                              {"post", numbers(meters.post, meters.rows)},
                              {"out", numbers(meters.out, meters.outs)}});
    g.metersReady.store(false, std::memory_order_release);
  }
  return status;
}

void reportStream() {
  if (!deviceIsOpen() || g.state.load() == kIdle) return;
  const bool ended = g.endedPending.exchange(false);
  if (g.state.load() == kEnded && !ended) return;  // an ended stream reports once
  reportFxLink();
  const int64_t primedAt = g.primedAt.exchange(-1);
  if (primedAt != -1) emitEvent(Json{{"event", "primed"}, {"gen", gGen}, {"clock", double(primedAt) / g.sampleRate}});
  emitEvent(statusEvent());
  if (ended && gDecoder)
    emitEvent(Json{{"event", "ended"}, {"gen", gGen}, {"code", gDecoder->exitCode()}, {"stderr", gDecoder->stderrText()}});
}

[[noreturn]] void statusLoop() {
  for (;;) {
    std::this_thread::sleep_for(kPassInterval);
    std::lock_guard lock(gStatusMutex);
    reportDeviceNotice();
    reportStream();
  }
}

}  // namespace

void startStatusThread() { std::thread(statusLoop).detach(); }

}  // namespace lm
