#include "link/fx_consumer.h"

#include "core/thread_checks.h"
#include "link/realtime_thread.h"

namespace lm {
namespace {

constexpr const char* kCutShort = "The playback engine cut the FX link's region short";
constexpr const char* kOverrun = "The playback engine submitted more blocks than the FX link's region holds";

}  // namespace

FxConsumer::FxConsumer(std::unique_ptr<FxRegion> region, double sampleRate, Engine& engine, std::mutex& engineLock,
                       FailureReport onFailure)
    : region_(std::move(region)), engine_(engine), engineLock_(engineLock), onFailure_(std::move(onFailure)) {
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
  const char* failure = nullptr;
  while (!failure && header.stop.load() == 0) {
    region_->wait();
    // `consumed` first: a reset of both counters between the loads then leaves the end mark
    // below it, which consumes nothing, never far above it.
    const uint64_t first = header.consumed.load();
    const uint64_t end = header.written.load(std::memory_order_acquire);
    // Below `consumed` is a reset in progress; more than a ring ahead, a broken producer.
    if (end > first && end - first > region_->layout.slots) failure = kOverrun;
    for (uint64_t block = first; !failure && block < end && header.stop.load() == 0 && !region_->broken(); ++block)
      handle(block);
    if (region_->broken()) failure = kCutShort;
  }
  header.running.store(0);
  if (failure) onFailure_(failure);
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
