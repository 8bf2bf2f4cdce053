/*
 * Builds the LV2 registry entry from its name, the "lv2:" id prefix, the factory and the bundle
 * scan hooks.
 */
#include "plugins/lv2/lv2_format.h"

#include "plugins/lv2/lv2_scan.h"

namespace lm {

PluginFormat lv2Format() {
  return {"LV2", "lv2:", createLv2Plugin,
          ScanHooks{.registeredModules = lv2Bundles, .stamp = lv2BundleStamp, .listFromMetadata = listLv2Bundle}};
}

}  // namespace lm
