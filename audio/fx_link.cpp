/*
 * Owns the FX link's shared-memory region and its history buffer, all under the status mutex.
 * Create and destroy run the release callback before resetting the region, so no stream still
 * reads it. Arm checks the region and host, settles both counters and hands a new client the
 * region and history.
 */
#include "audio/fx_link.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/fx_region_reclaim.h"

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 128;
constexpr uint32_t kMaxLeadBlocks = 60;
constexpr uint32_t kSpareLeadBlocks = 2;
constexpr int kHostWaits = 200;
constexpr auto kHostWait = std::chrono::milliseconds(1);

}  // namespace

bool FxLink::create(uint32_t channels, std::string& name, std::string& err) {
  if (channels < 1 || channels > kMaxChannels) {
    err = "Bad channel count";
    return false;
  }
  // The streams using the old region stop before it is dropped.
  release_();
  region_.reset();
  // Killed servers' regions would stay for ever: the first region of each server clears them.
  if (serial_ == 0) reclaimStaleFxNames();
  name = "/lmfx-" + std::to_string(getpid()) + "-" + std::to_string(++serial_);
  std::string reason;
  region_ = FxRegion::create(name, channels, kFxBlockFrames, kFxSlots, reason);
  if (!region_) {
    err = "Could not create the plugin link: " + reason;
    return false;
  }
  // One zeroed unprocessed copy per slot, played by late blocks.
  history_.assign(size_t(channels) * kFxBlockFrames * kFxSlots, 0.0f);
  return true;
}

std::unique_ptr<FxClient> FxLink::arm(const FxFeed& feed, uint32_t lanes, uint32_t periodFrames, double startFrame,
                                      std::string& err) {
  if (!region_ || region_->layout.channels != lanes) {
    err = "The plugin link is not set up for this file";
    return nullptr;
  }
  FxHeader& header = *region_->header;
  const bool attached = header.running.load() != 0;  // reads 0 from a region cut short
  if (region_->broken()) {
    err = "The FX link was cut short by the plugin sandbox";
    return nullptr;
  }
  if (!attached) {
    err = "The plugin sandbox is not attached";
    return nullptr;
  }
  // Waits up to 200 x 1 ms for the host to consume earlier blocks, then resets both counters
  // regardless.
  for (int i = 0; i < kHostWaits && header.consumed.load() < header.written.load(); ++i)
    std::this_thread::sleep_for(kHostWait);
  header.written.exchange(0);
  header.consumed.exchange(0);

  // A 256-frame period gives 4 + 2 = 6 blocks of lead; 5000 frames gives 79, capped at 60, so 62.
  const uint32_t periodBlocks = (periodFrames + kFxBlockFrames - 1) / kFxBlockFrames;
  const uint32_t lead = std::min(periodBlocks, kMaxLeadBlocks) + kSpareLeadBlocks;
  return std::make_unique<FxClient>(feed, *region_, history_.data(), lead, startFrame);
}

void FxLink::destroy() {
  release_();
  region_.reset();
}

}  // namespace lm
