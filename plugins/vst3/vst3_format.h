#pragma once
// VST 3 as an entry of the format registry.

#include "plugins/plugin_format.h"

namespace lm {

PluginFormat vst3Format();

}  // namespace lm
