#include "plugins/plugin_instance.h"

namespace lm {

// Replaced by the VST 3 host once it lands.
std::unique_ptr<PluginInstance> createVst3Plugin(const std::string&, std::string& error) {
  error = "VST3 hosting is not available in this build";
  return nullptr;
}

}  // namespace lm
