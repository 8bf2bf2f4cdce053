#include "plugins/au/au_scan.h"

namespace lm {

Json scanAudioUnits(const ScanProgress&) {
  return Json{{"failed", Json::makeArray()}, {"plugins", Json::makeArray()}};
}

}  // namespace lm
