#include "link/fx_commands.h"

#include <memory>

#include "core/output.h"
#include "core/request_fields.h"
#include "link/fx_consumer.h"

namespace lm {
namespace {

// [server thread] The live link, if any.
std::unique_ptr<FxConsumer> gFx;

// [server thread] Ends the link's loop and releases the region; nothing when none is attached.
void detachFx() { gFx.reset(); }

double sampleRateOf(const Json& request) {
  const double rate = numberField(request["sampleRate"], 0);
  return rate > 0 ? rate : 48000.0;
}

}  // namespace

void registerFxLinkCommands(CommandRegistry& commands, Engine& engine, std::mutex& engineLock) {
  commands.add("attachShm", [&engine, &engineLock](const Json& request) {
    detachFx();  // also when the new region then fails to open
    std::string error;
    std::unique_ptr<FxRegion> region = FxRegion::open(request["name"].str(), error);
    if (!region) return errorReply("Cannot attach to the playback engine: " + error);
    {
      std::lock_guard lock(engineLock);
      if (region->layout.channels != engine.numChannels()) return errorReply("Channel count does not match prepare");
    }
    // The link stays in place, stopped, until the application detaches it or attaches anew.
    auto reportFailure = [](const std::string& reason) {
      emitEvent(Json{{"event", "fxLinkFailed"}, {"reason", reason}});
    };
    gFx = std::make_unique<FxConsumer>(std::move(region), sampleRateOf(request), engine, engineLock, reportFailure);
    return Json{{"latency", engine.latency()}};
  });
  commands.add("detachShm", [](const Json&) {
    detachFx();
    return Json(Json::ObjectType{});
  });
  commands.addShutdownStep(detachFx);
}

}  // namespace lm
