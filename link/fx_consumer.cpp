#include "link/fx_consumer.h"

#include "core/thread_checks.h"
#include "link/realtime_thread.h"

namespace lm {

FxConsumer::FxConsumer(std::unique_ptr<FxRegion> region, double sampleRate, Engine& engine, std::mutex& engineLock)
    : region_(std::move(region)), engine_(engine), engineLock_(engineLock) {
  // A region detached before is still marked stopped; this consumer means to run. It counts as
  // running from here on, so that the producer, told of the attach, never finds it not yet
  // started.
  region_->header->stop.store(0);
  region_->header->running.store(1);
  thread_ = std::thread([this, sampleRate] { loop(sampleRate); });
}

FxConsumer::~FxConsumer() {
  region_->header->stop.store(1);
  region_->post();
  thread_.join();
}

void FxConsumer::loop(double sampleRate) {
  promoteAudioThread(region_->layout.frames / sampleRate);
  FxHeader& header = *region_->header;
  while (header.stop.load() == 0) {
    region_->wait();
    const uint64_t end = header.written.load(std::memory_order_acquire);
    for (uint64_t block = header.consumed.load(); block < end && header.stop.load() == 0; ++block) handle(block);
  }
  header.running.store(0);
}

void FxConsumer::handle(uint64_t block) {
  FxHeader& header = *region_->header;
  std::unique_lock lock(engineLock_, std::try_to_lock);
  if (lock.owns_lock()) {
    const FxSlot slot = region_->slot(block);
    engine_.process(slot.samples, region_->layout.channels, region_->layout.frames, *slot.position, slot.mixParams);
    header.latency.store(engine_.latency());
  }
  header.consumed.store(block + 1, std::memory_order_release);
}

}  // namespace lm
