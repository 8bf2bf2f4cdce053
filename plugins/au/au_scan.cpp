#include "plugins/au/au_scan.h"

namespace lm {

Json scanAudioUnits() { return Json::makeArray(); }

}  // namespace lm
