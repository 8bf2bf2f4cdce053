#include "plugins/au/au_format.h"
#include "plugins/checked_plugin.h"
#include "plugins/plugin_format.h"
#include "plugins/vst3/vst3_format.h"

namespace lm {

std::span<const PluginFormat> pluginFormats() {
  static const PluginFormat kFormats[] = {audioUnitFormat(), vst3Format()};
  return kFormats;
}

std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error) {
  for (const PluginFormat& format : pluginFormats()) {
    if (id.starts_with(format.idPrefix)) return checkedInThisBuild(format.create(id, error));
  }
  error = "This plugin format is not supported on this computer";
  return nullptr;
}

}  // namespace lm
