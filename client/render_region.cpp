/*
 * Creates a named shared render region, has the server attach it through a caller-built request,
 * then exchanges blocks with the server through the region's header counters. submit fills in a
 * slot's frame count and position and publishes it; stream keeps the ring of slots full and waits
 * for blocks to come back; waitRendered sleeps on the reply semaphore. submitted_ counts the
 * blocks published so far, and blocks must be submitted in order starting from it.
 */
#include "client/render_region.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/fx_region_reclaim.h"

namespace lm {
namespace {

// How often a client waiting for a block makes sure the server still lives.
constexpr int kLivenessCheckMs = 200;

// "/lmfx-<pid>-<serial>", the form whose leftovers reclaimStaleFxNames removes.
std::string freshRegionName() {
  // Per-process counter; being atomic, concurrent attaches still get distinct names.
  static std::atomic<unsigned> serial{0};
  const unsigned next = ++serial;
  // Killed clients' regions would stay for ever: the first region of each client clears them.
  if (next == 1) reclaimStaleFxNames();
  return "/lmfx-" + std::to_string(getpid()) + "-" + std::to_string(next);
}

}  // namespace

std::unique_ptr<RenderRegionClient> RenderRegionClient::attach(HostClient& host, const AttachRequest& request,
                                                               uint32_t channels, uint32_t frames, uint32_t slots,
                                                               std::string& error) {
  const std::string name = freshRegionName();
  // On failure, error holds whatever create set.
  std::unique_ptr<FxRegion> region = FxRegion::create(name, channels, frames, slots, error, RegionKind::kRender);
  if (!region) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<RenderRegionClient> client(new RenderRegionClient(host, name, std::move(region)));
  // A failed attach destroys the client here, and its destructor sets stop and posts.
  if (!client->reattach(request, error)) return nullptr;
  return client;
}

bool RenderRegionClient::reattach(const AttachRequest& request, std::string& error) {
  // The reply is kept even when it is an error, so attachReply shows it.
  reply_ = host_.request(request(name_));
  if (reply_.has("error")) {
    error = reply_["error"].str();
    return false;
  }
  return true;
}

RenderRegionClient::~RenderRegionClient() {
  region_->header->stop.store(1);
  region_->post();
}

void RenderRegionClient::submit(uint64_t block, uint32_t frames, double position) {
  const FxSlot slot = region_->slot(block);
  *slot.frames = frames;
  *slot.position = position;
  // The release store comes after the slot's frames and position are written, so a server that
  // acquires `written` sees them.
  region_->header->written.store(block + 1, std::memory_order_release);
  submitted_ = block + 1;
  region_->post();
}

bool RenderRegionClient::stream(uint64_t blocks, const Stream& stream, std::string& error) {
  const uint64_t first = submitted_, end = first + blocks;
  for (uint64_t block = first; block < end; ++block) {
    // Example with 8 slots and first = 0: block 0 submits blocks 0 to 7, waits for block min(7, 4)
    // = 4, then takes block 0; at block 1, block 8 goes into the slot that block 0 freed.
    while (submitted_ < end && submitted_ - block < slots()) {
      const auto [frames, position] = stream.fill(submitted_ - first, slot(submitted_));
      submit(submitted_, frames, position);
    }
    // The min keeps the wait target among blocks already submitted near the stream's end.
    if (!rendered(block) && !waitRendered(std::min(submitted_ - 1, block + slots() / 2), error)) return false;
    stream.take(block - first, slot(block));
  }
  return true;
}

bool RenderRegionClient::waitRendered(uint64_t block, std::string& error) {
  FxHeader& header = *region_->header;
  // Sequentially consistent, as the server's store of `consumed` and load of `replyAt`.
  header.replyAt.store(block + 1);
  while (header.consumed.load() <= block) {
    if (region_->broken()) {
      error = "the plugin host cut the render region short";
      return false;
    }
    if (header.running.load() == 0) {
      error = stoppedReason();
      return false;
    }
    // Each sleep is bounded, so a server that died without posting is still noticed within
    // kLivenessCheckMs.
    if (!region_->waitReply(kLivenessCheckMs) && !host_.running()) {
      error = "the plugin host stopped while rendering";
      return false;
    }
  }
  return true;
}

std::string RenderRegionClient::stoppedReason() {
  auto reason = [this]() -> std::string {
    for (const Json& event : host_.events())
      if (event["event"].str() == "renderRegionFailed") return event["reason"].str();
    return "";
  };
  Frame frame;
  // Reads frames until the failure event has arrived or reading fails; frames that are not events
  // are dropped.
  while (reason().empty() && host_.readNext(frame)) {
    if (frame.kind != kFrameEvent) continue;
    std::string err;
    host_.events().push_back(Json::parse(std::string(frame.payload.begin(), frame.payload.end()), err));
  }
  const std::string why = reason();
  return why.empty() ? "the plugin host stopped while rendering" : why;
}

}  // namespace lm
