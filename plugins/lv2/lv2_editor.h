#pragma once
// An LV2 plugin's UI for the editor host (plugins/editor_host.h): the best of its UIs that suil
// embeds in an X11 parent, made inside the host's window each time the editor opens, its idle
// interface called from the main loop at 60 Hz. Control values pass between the UI and the
// audio side through the instance's Lv2UiControls, so the audio side never waits for the UI.

#include <lilv/lilv.h>

#include <functional>
#include <memory>
#include <string>

#include "plugins/editor_host.h"
#include "plugins/lv2/lv2_ports.h"
#include "plugins/lv2/lv2_ui_controls.h"

namespace lm {

// What a UI is made for: the plugin's instance now and its sample rate.
struct Lv2UiTarget {
  LilvInstance* instance = nullptr;  // null: the plugin is not instantiated
  double sampleRate = 0;
};

// [any thread] The host of the plugin's UIs; `plugin`, `ports` and `controls` outlive it, and
// `target` is asked on the main thread each time a UI is made. A plugin with no UI suil can
// embed in X11 has no editor to show.
std::unique_ptr<EditorHost> makeLv2EditorHost(const LilvPlugin* plugin, const std::string& pluginName,
                                              const Lv2PortSet& ports, Lv2UiControls& controls,
                                              std::function<Lv2UiTarget()> target);

}  // namespace lm
