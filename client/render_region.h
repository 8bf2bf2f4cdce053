#pragma once
// The client's side of a render region (core/fx_region.h): it creates the region, has the
// plugin-host server attach it with "attachRenderShm", writes each block into a slot and
// signals, and sleeps on the reply semaphore until the server has rendered a block in place.
// The region is the client's: its names go when the object does (at the end of a render, on
// any failure, and with this process's exit; a killed client's go with the next region's
// reclaim), and the server lets its mapping go at its next attach, "shutdown" or end of input.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "client/host_client.h"
#include "core/fx_region.h"

namespace lm {

class RenderRegionClient {
 public:
  // The request that attaches the region of this name.
  using AttachRequest = std::function<Json(const std::string& name)>;

  // Creates a region of `slots` blocks of up to `frames` frames of `channels` channels and has
  // `host` attach it with the request `attach` makes ("attachRenderShm", or an ARA render's
  // "araRenderBegin"). Null with error set (the region could not be made, or the server's
  // error reply).
  static std::unique_ptr<RenderRegionClient> attach(HostClient& host, const AttachRequest& request,
                                                    uint32_t channels, uint32_t frames, uint32_t slots,
                                                    std::string& error);
  // Has the server attach the region again with the request `attach` makes, for another render
  // into it (an ARA session keeps its region between renders, its pages faulted in). Blocks go
  // on from where the last render left them. False with error set to the server's error reply.
  bool reattach(const AttachRequest& request, std::string& error);
  // Ends the render (the region's `stop`) and removes the region's names.
  ~RenderRegionClient();
  RenderRegionClient(const RenderRegionClient&) = delete;
  RenderRegionClient& operator=(const RenderRegionClient&) = delete;

  uint32_t slots() const { return region_->layout.slots; }
  uint32_t blockFrames() const { return region_->layout.frames; }
  // The attach command's reply.
  const Json& attachReply() const { return reply_; }
  // Block `block`'s slot, to be filled before submit.
  FxSlot slot(uint64_t block) const { return region_->slot(block); }
  // Publishes block `block` (the next one) with `frames` frames at `position` and signals.
  void submit(uint64_t block, uint32_t frames, double position);
  // How a stream of blocks is filled and read: `fill` writes the stream's block n's slot (the
  // samples, when the server does not make them itself) and gives its frames and timeline
  // position; `take` reads a rendered block, in order.
  struct Stream {
    std::function<std::pair<uint32_t, double>(uint64_t block, const FxSlot& slot)> fill;
    std::function<void(uint64_t block, const FxSlot& slot)> take;
  };
  // Renders `blocks` blocks, the region's next, every slot kept busy: the client sleeps until
  // half the ring is back, then takes those and refills. False with error set as waitRendered.
  bool stream(uint64_t blocks, const Stream& stream, std::string& error);

  // Whether the server has rendered block `block`.
  bool rendered(uint64_t block) const { return region_->header->consumed.load(std::memory_order_acquire) > block; }
  // Waits until the server has rendered block `block`, woken once for it. False with error set
  // when the render ended first: the server's reason ("renderRegionFailed"), a region cut
  // short, or a server that stopped.
  bool waitRendered(uint64_t block, std::string& error);
  // The engine's latency after the last rendered block, as the server published it.
  uint32_t latency() const { return region_->header->latency.load(); }

 private:
  RenderRegionClient(HostClient& host, std::string name, std::unique_ptr<FxRegion> region)
      : host_(host), name_(std::move(name)), region_(std::move(region)) {}
  // Why the server stopped rendering: its event's reason, once it arrives.
  std::string stoppedReason();

  HostClient& host_;
  std::string name_;
  std::unique_ptr<FxRegion> region_;
  Json reply_;
  uint64_t submitted_ = 0;  // blocks submitted since the region was made
};

}  // namespace lm
