#include "plugins/lv2/lv2_format.h"

namespace lm {

PluginFormat lv2Format() {
  return {"LV2", "lv2:", createLv2Plugin, ScanHooks{}};
}

}  // namespace lm
