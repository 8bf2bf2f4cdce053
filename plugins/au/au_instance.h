#pragma once
// Audio Unit hosting. Linux has no Audio Unit registry: the stand-in component lookup finds
// no units, so every well-formed id is reported as not installed.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/plugin_instance.h"

namespace lm {

struct AudioComponentDescription {
  uint32_t componentType = 0;
  uint32_t componentSubType = 0;
  uint32_t componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;
};

// "au:" type ":" subtype ":" manufacturer, each exactly four bytes, first byte most significant.
bool parseAUId(const std::string& id, AudioComponentDescription& description);

// The platform's component lookup; finds nothing on this platform.
bool findAudioComponent(const AudioComponentDescription& description);

// [control thread] The Audio Unit an "au:" id names.
std::unique_ptr<PluginInstance> createAUPlugin(const std::string& id, std::string& error);

}  // namespace lm
