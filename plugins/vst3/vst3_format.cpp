/*
 * Registers VST 3 with the format registry: the "vst3:" id prefix with createVst3Plugin as its
 * factory, and scan hooks that find ".vst3" bundles, stamp and size their binaries, and list
 * classes from metadata or by loading the module in process.
 */
#include "plugins/vst3/vst3_format.h"

#include "plugins/vst3/vst3_module.h"
#include "plugins/vst3/vst3_module_files.h"
#include "plugins/vst3/vst3_scan.h"

namespace lm {

PluginFormat vst3Format() {
  return {"VST3", "vst3:", createVst3Plugin,
          ScanHooks{.moduleSuffix = ".vst3",
                    .moduleFolders = moduleFolders,
                    .stamp = vst3ModuleStamp,
                    .loadCost = vst3BinarySize,
                    .listFromMetadata = listFromModuleInfo,
                    .listInProcess = scanVst3Module}};
}

}  // namespace lm
