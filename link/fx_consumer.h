#pragma once
// The plugin-host side of the FX link: a thread that processes every block the
// audio output server submits to a region, in place, through the engine. It never waits for
// the engine: when a command holds the engine's lock (plugins loading, say), the block passes
// unprocessed and the ring keeps moving.
//
// A producer that breaks the region ends the loop for good: one that cuts the region short
// (its mapping then reads as zeros, see core/fx_region.h) or claims more blocks written than
// the ring holds (a garbage counter would keep the thread spinning through blocks that were
// never written). The consumer then reports why, once, and stays stopped until it is detached.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/fx_region.h"
#include "engine/engine.h"

namespace lm {

class FxConsumer {
 public:
  // [FX link thread] Told why the loop ended for a broken producer, as it ends.
  using FailureReport = std::function<void(const std::string& reason)>;

  // [control thread] Starts the consumer thread on an opened region.
  FxConsumer(std::unique_ptr<FxRegion> region, double sampleRate, Engine& engine, std::mutex& engineLock,
             FailureReport onFailure);
  // [control thread] Asks the loop to stop, wakes it, and returns once it has ended; the region
  // is then unmapped (its names stay with its creator).
  ~FxConsumer();
  FxConsumer(const FxConsumer&) = delete;
  FxConsumer& operator=(const FxConsumer&) = delete;

 private:
  // [FX link thread] Waits for submitted blocks and handles each one until asked to stop or the
  // producer breaks the region.
  void loop(double sampleRate);
  // [FX link thread] One block: processed when the engine is free at once, else left as it is.
  void handle(uint64_t block);

  std::unique_ptr<FxRegion> region_;
  Engine& engine_;
  std::mutex& engineLock_;
  FailureReport onFailure_;
  std::thread thread_;
};

}  // namespace lm
