/*
 * Finds the format whose idPrefix an id starts with and creates the plugin through it, wrapping
 * each created instance in checkedInThisBuild. Formats are tried in the fixed order of
 * pluginFormats(), so the first matching prefix wins. An id that matches no prefix gives null,
 * with error set by formatOf.
 */
#include "plugins/au/au_format.h"
#include "plugins/checked_plugin.h"
#include "plugins/lv2/lv2_format.h"
#include "plugins/plugin_format.h"
#include "plugins/vst3/vst3_format.h"

namespace lm {

std::span<const PluginFormat> pluginFormats() {
  // Built once on the first call; the returned span refers to this static array.
  static const PluginFormat kFormats[] = {audioUnitFormat(), vst3Format(), lv2Format()};
  return kFormats;
}

namespace {

// The format whose prefix the id has; null with error when none has.
const PluginFormat* formatOf(const std::string& id, std::string& error) {
  for (const PluginFormat& format : pluginFormats()) {
    if (id.starts_with(format.idPrefix)) return &format;
  }
  error = "This plugin format is not supported on this computer";
  return nullptr;
}

}  // namespace

std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error) {
  const PluginFormat* format = formatOf(id, error);
  return format ? checkedInThisBuild(format->create(id, error)) : nullptr;
}

std::unique_ptr<PluginInstance> createAraPlugin(const std::string& id, std::string& error) {
  const PluginFormat* format = formatOf(id, error);
  if (!format) return nullptr;
  // A format with no createForAra gets its ordinary create, so ARA requests still work for it.
  return checkedInThisBuild(format->createForAra ? format->createForAra(id, error) : format->create(id, error));
}

}  // namespace lm
