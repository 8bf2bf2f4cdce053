#pragma once
// The zam-plugins effects Debian installs, named by the tests through their plugin ids.

#include <string>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_module.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace lm::test {

// The id of the module's first audio effect class, as a scan would list it; empty when the
// module is not installed. [control thread]: the module is loaded on the main thread.
inline std::string zamPluginId(const std::string& name) {
  std::string path = "/usr/lib/vst3/" + name + ".vst3";
  std::string classId, error;
  auto module = moduleForId("vst3:" + path + "|", classId, error);
  if (!module) return "";
  for (const auto& info : module->getFactory().classInfos())
    if (info.category() == kVstAudioEffectClass) return "vst3:" + path + "|" + classIdText(info.ID());
  return "";
}

}  // namespace lm::test
