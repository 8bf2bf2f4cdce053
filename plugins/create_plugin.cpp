/*
 * Picks the format by the id's prefix, "au:" or "vst3:"; any other id gives null with an error
 * message.
 */
#include "plugins/plugin_instance.h"

namespace lm {

std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error) {
  if (id.starts_with("au:")) return createAUPlugin(id, error);
  if (id.starts_with("vst3:")) return createVst3Plugin(id, error);
  error = "This plugin format is not supported on this computer";
  return nullptr;
}

}  // namespace lm
