#include "plugins/vst3/vst3_format.h"

#include "plugins/vst3/vst3_module.h"
#include "plugins/vst3/vst3_scan.h"

namespace lm {

PluginFormat vst3Format() { return {"VST3", "vst3:", createVst3Plugin, scanVst3}; }

}  // namespace lm
