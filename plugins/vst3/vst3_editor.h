#pragma once
// A VST 3 plugin's editor for the editor host (plugins/editor_host.h): the controller's
// "editor" view, attached to the host's window as its native parent, in a window never smaller
// than 200 x 120.

#include <memory>
#include <string>

#include "plugins/editor_host.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace lm {

// [any thread] The host of the controller's editor; a plugin without a controller has no
// editor to show. The controller must outlive the host.
std::unique_ptr<EditorHost> makeVst3EditorHost(Steinberg::Vst::IEditController* controller,
                                               const std::string& pluginName);

}  // namespace lm
