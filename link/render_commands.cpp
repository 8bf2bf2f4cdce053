#include "link/render_commands.h"

#include <memory>

#include "core/render_consumer.h"

namespace lm {
namespace {

// [server thread] The attached render region, if any.
std::unique_ptr<RenderConsumer> gRender;

// [server thread] Ends the render thread and unmaps the region; nothing when none is attached.
void detachRender() { gRender.reset(); }

}  // namespace

void registerRenderRegionCommand(CommandRegistry& commands, Engine& engine, std::mutex& engineLock) {
  commands.add("attachRenderShm", [&engine, &engineLock](const Json& request) {
    detachRender();  // also when the new region then fails to open
    std::string error;
    std::unique_ptr<FxRegion> region = FxRegion::open(request["name"].str(), error, RegionKind::kRender);
    if (!region) return errorReply("Cannot attach the render region: " + error);
    {
      std::lock_guard lock(engineLock);
      if (region->layout.channels != engine.numChannels()) return errorReply("Channel count does not match prepare");
    }
    const uint32_t channels = region->layout.channels;
    // A block waits for the engine only while a command the client sent holds it, as a pipe
    // block waits for the commands before it.
    auto process = [&engine, &engineLock, channels](float* samples, uint32_t frames, double position) {
      std::lock_guard lock(engineLock);
      engine.process(samples, channels, frames, position, nullptr);
      return engine.latency();
    };
    gRender = std::make_unique<RenderConsumer>(std::move(region), process);
    return Json{{"latency", engine.latency()}};
  });
  commands.addShutdownStep(detachRender);
}

}  // namespace lm
