#include "audio/mix_settings.h"

#include <memory>

#include "audio/audio_state.h"
#include "audio/mixer_request.h"

namespace lm {
namespace {

MixTargets& lastTargets() {
  static const std::unique_ptr<MixTargets> targets = std::make_unique<MixTargets>();
  return *targets;
}

void publish(const MixTargets& targets) {
  g.targets.writeSlot() = targets;
  g.targets.publish();
}

}  // namespace

bool applyMixerRequest(const Json& request, std::string& err) {
  static const std::unique_ptr<MixTargets> parsed = std::make_unique<MixTargets>();
  *parsed = MixTargets();
  if (!readMixerRequest(request, *parsed, err)) return false;
  lastTargets() = *parsed;
  publish(lastTargets());
  return true;
}

void republishMixTargets(uint32_t lanes) {
  if (lastTargets().lanes == lanes) publish(lastTargets());
}

}  // namespace lm
