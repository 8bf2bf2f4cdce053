#pragma once
// Audio Units as an entry of the format registry.

#include "plugins/plugin_format.h"

namespace lm {

PluginFormat audioUnitFormat();

}  // namespace lm
