#pragma once
// The plugin-host side of a render region (core/fx_region.h): a thread that renders every
// block a client submits, in place, and posts the region's reply semaphore once the blocks the
// client waits for (`replyAt`) are done, so the client can keep several blocks in flight and
// sleep until the ones it wants are back.
// What rendering a block means is the caller's: the engine processes the client's samples,
// an ARA session writes its own.
//
// Unlike the FX link, an offline render drops no block: each one waits for the renderer. A
// client that breaks the region ends the render for good: one that cuts the region short, that
// claims more blocks written than the ring holds or fewer than were already rendered, or a
// block longer than the region's. The consumer then stops (`running` 0), posts the reply
// semaphore, so a client waiting for a block finds out, and says why in the event
// {"event":"renderRegionFailed","reason":…}.
//
// The client ends a render as the server does: it sets `stop` and posts.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/fx_region.h"

namespace lm {

class RenderConsumer {
 public:
  // [render thread] Renders `frames` interleaved frames of the region's channels in place;
  // returns the latency to publish in the header.
  using RenderBlock = std::function<uint32_t(float* samples, uint32_t frames, double position)>;

  // [control thread] Starts the render thread on an opened render region; the region counts
  // as running from here on.
  RenderConsumer(std::unique_ptr<FxRegion> region, RenderBlock render);
  // [control thread] Asks the loop to stop, wakes it, and returns the region, still mapped, once
  // the loop has ended; the consumer is then spent. A region kept so stays faulted in, ready for
  // the client's next render into it.
  std::unique_ptr<FxRegion> stop();
  // [control thread] Stops as stop does, if not stopped yet; the region is then unmapped (its
  // names stay with its creator).
  ~RenderConsumer();
  RenderConsumer(const RenderConsumer&) = delete;
  RenderConsumer& operator=(const RenderConsumer&) = delete;

 private:
  // [render thread] Renders the submitted blocks until asked to stop or the client breaks the
  // region. Allocates nothing and waits only on the region's semaphore (and in the renderer).
  void loop();
  // [render thread] The reason the submitted count `end` breaks the region, or null.
  const char* checkSubmitted(uint64_t end) const;

  std::unique_ptr<FxRegion> region_;
  RenderBlock render_;
  uint64_t rendered_ = 0;  // blocks done: kept here, as the client could scribble `consumed`
  std::thread thread_;
};

}  // namespace lm
