#include "audio/fx_link.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/audio_state.h"
#include "audio/stream_control.h"
#include "core/fx_region_reclaim.h"

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 128;
constexpr uint32_t kMaxLeadBlocks = 60;
constexpr uint32_t kSpareLeadBlocks = 2;
constexpr int kHostWaits = 200;
constexpr auto kHostWait = std::chrono::milliseconds(1);

// [gStatusMutex held]
std::unique_ptr<FxRegion> gFxRegion;
uint32_t gFxSerial = 0;

}  // namespace

bool createFxLink(uint32_t channels, std::string& name, std::string& err) {
  if (channels < 1 || channels > kMaxChannels) {
    err = "Bad channel count";
    return false;
  }
  stopStream();
  gFxRegion.reset();
  // Killed servers' regions would stay for ever: the first region of each server clears them.
  if (gFxSerial == 0) reclaimStaleFxNames();
  name = "/lmfx-" + std::to_string(getpid()) + "-" + std::to_string(++gFxSerial);
  std::string reason;
  gFxRegion = FxRegion::create(name, channels, kFxBlockFrames, kFxSlots, reason);
  if (!gFxRegion) {
    err = "Could not create the plugin link: " + reason;
    return false;
  }
  g.fxHistory.assign(size_t(channels) * kFxBlockFrames * kFxSlots, 0.0f);
  return true;
}

bool armFxLink(double startFrame, std::string& err) {
  if (!gFxRegion || gFxRegion->layout.channels != g.mixLanes) {
    err = "The plugin link is not set up for this file";
    return false;
  }
  FxHeader& header = *gFxRegion->header;
  const bool attached = header.running.load() != 0;  // reads 0 from a region cut short
  if (gFxRegion->broken()) {
    err = "The FX link was cut short by the plugin sandbox";
    return false;
  }
  if (!attached) {
    err = "The plugin sandbox is not attached";
    return false;
  }
  for (int i = 0; i < kHostWaits && header.consumed.load() < header.written.load(); ++i)
    std::this_thread::sleep_for(kHostWait);
  header.written.exchange(0);
  header.consumed.exchange(0);

  const uint32_t periodBlocks = (g.periodFrames + kFxBlockFrames - 1) / kFxBlockFrames;
  g.fxLead = std::min(periodBlocks, kMaxLeadBlocks) + kSpareLeadBlocks;
  g.fxTime = startFrame;
  g.fx = gFxRegion.get();
  g.fxActive.store(true);
  return true;
}

void detachFxLink() {
  // Sequentially consistent with the callback's "inCallback = true, then read fxActive": a
  // period either sees the link off or is waited for.
  g.fxActive.store(false);
  while (g.inCallback.load()) sched_yield();
}

void destroyFxLink() { gFxRegion.reset(); }

void resetFxClient() {
  g.fx = nullptr;
  g.fxActive.store(false);
  g.fxStalled.store(false);
  g.fxLatched.store(false);
  g.fxLatency.store(0);
  g.fxReportedLatency = kFxNoLatencyReported;
  g.fxWrite = 0;
  g.fxRead = 0;
  g.fxOffset = 0;
  g.fxTime = 0;
  g.fxSkip = 0;
  g.fxDraining = false;
  g.fxAbandoned = false;
  g.fxDry = false;
  g.fxTail = 0;
  g.fxLate = 0;
}

}  // namespace lm
