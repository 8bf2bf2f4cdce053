/*
 * Keeps the last valid mixer request and sends copies to the callback through the triple buffer.
 * apply parses into a separate record first, so a bad request leaves the last settings untouched.
 */
#include "audio/mix_settings.h"

#include "audio/mixer_request.h"

namespace lm {

MixSettings::MixSettings() : last_(std::make_unique<MixTargets>()), parsed_(std::make_unique<MixTargets>()) {}

void MixSettings::publish() {
  targets_.writeSlot() = *last_;
  targets_.publish();
}

bool MixSettings::apply(const Json& request, std::string& err) {
  *parsed_ = MixTargets();
  if (!readMixerRequest(request, *parsed_, err)) return false;
  *last_ = *parsed_;
  publish();
  return true;
}

void MixSettings::republish(uint32_t lanes) {
  if (last_->lanes == lanes) publish();
}

}  // namespace lm
