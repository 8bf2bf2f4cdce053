#pragma once
// The plugin-host side of the shared-memory link: a thread that processes every block the
// audio output server submits to a region, in place, through the engine. It never waits for
// the engine: when a command holds the engine's lock (plugins loading, say), the block passes
// unprocessed and the ring keeps moving.

#include <memory>
#include <mutex>
#include <thread>

#include "core/fx_region.h"
#include "engine/engine.h"

namespace lm {

class FxConsumer {
 public:
  // [control thread] Starts the consumer thread on an opened region.
  FxConsumer(std::unique_ptr<FxRegion> region, double sampleRate, Engine& engine, std::mutex& engineLock);
  // [control thread] Asks the loop to stop, wakes it, and returns once it has ended; the region
  // is then unmapped (its names stay with its creator).
  ~FxConsumer();
  FxConsumer(const FxConsumer&) = delete;
  FxConsumer& operator=(const FxConsumer&) = delete;

 private:
  // [fx link thread] Waits for submitted blocks and handles each one until asked to stop.
  void loop(double sampleRate);
  // [fx link thread] One block: processed when the engine is free at once, else left as it is.
  void handle(uint64_t block);

  std::unique_ptr<FxRegion> region_;
  Engine& engine_;
  std::mutex& engineLock_;
  std::thread thread_;
};

}  // namespace lm
