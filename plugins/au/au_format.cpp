/*
 * Registers Audio Units under the "au:" prefix, with plain creation, scan hooks over registered
 * types, and creation for ARA.
 */
#include "plugins/au/au_format.h"

#include "plugins/au/au_ara.h"
#include "plugins/au/au_instance.h"
#include "plugins/au/au_scan.h"

namespace lm {

PluginFormat audioUnitFormat() {
  return {"AU", "au:", createAUPlugin,
          ScanHooks{.registeredModules = audioUnitTypes, .listFromMetadata = listAudioUnits}, createAUPluginForAra};
}

}  // namespace lm
