#include "core/render_consumer.h"

#include "core/output.h"

namespace lm {
namespace {

constexpr const char* kCutShort = "The client cut the render region short";
constexpr const char* kOverrun = "The client submitted more blocks than the render region holds";
constexpr const char* kBackwards = "The client's count of submitted blocks went backwards";
constexpr const char* kTooLong = "The client submitted a block longer than the render region's blocks";

}  // namespace

RenderConsumer::RenderConsumer(std::unique_ptr<FxRegion> region, RenderBlock render)
    : region_(std::move(region)), render_(std::move(render)) {
  // The render resumes from where the client's counters stand, so a region attached anew
  // (or a client that renders into one region twice) goes on from its next block.
  rendered_ = region_->header->consumed.load();
  region_->header->stop.store(0);
  region_->header->running.store(1);
  thread_ = std::thread([this] { loop(); });
}

std::unique_ptr<FxRegion> RenderConsumer::stop() {
  if (thread_.joinable()) {
    region_->header->stop.store(1);
    region_->post();
    thread_.join();
  }
  return std::move(region_);
}

RenderConsumer::~RenderConsumer() { stop(); }

const char* RenderConsumer::checkSubmitted(uint64_t end) const {
  if (end < rendered_) return kBackwards;
  if (end - rendered_ > region_->layout.slots) return kOverrun;
  return nullptr;
}

void RenderConsumer::loop() {
  FxHeader& header = *region_->header;
  const FxLayout layout = region_->layout;
  const char* failure = nullptr;
  while (!failure && header.stop.load() == 0) {
    region_->wait();
    const uint64_t end = header.written.load(std::memory_order_acquire);
    // A region cut short reads as zeros, which must not pass for a count gone backwards.
    failure = region_->broken() ? kCutShort : checkSubmitted(end);
    for (; !failure && rendered_ < end && header.stop.load() == 0 && !region_->broken(); ++rendered_) {
      const FxSlot slot = region_->slot(rendered_);
      const uint32_t asked = *slot.frames;  // read once: the client may write it again meanwhile
      const uint32_t frames = asked == 0 ? layout.frames : asked;
      if (frames > layout.frames) {
        failure = kTooLong;
        break;
      }
      header.latency.store(render_(slot.samples, frames, *slot.position));
      // Both sequentially consistent, as the client's store of `replyAt` and load of
      // `consumed`: one side always sees the other's, so no wake-up is lost.
      header.consumed.store(rendered_ + 1);
      if (rendered_ + 1 >= header.replyAt.load()) region_->postReply();
    }
    if (!failure && region_->broken()) failure = kCutShort;
  }
  header.running.store(0);
  region_->postReply();  // a client waiting for a block finds the render stopped
  if (failure) emitEvent(Json{{"event", "renderRegionFailed"}, {"reason", failure}});
}

}  // namespace lm
