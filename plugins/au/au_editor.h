#pragma once
// An Audio Unit's editor for the editor host (plugins/editor_host.h): the unit's view (or the
// system's generic one), asked of the unit and delivered on any thread, in a fixed-size window
// the platform builds around it, which follows the view's frame.

#include <memory>

#include "plugins/au/au_platform.h"
#include "plugins/editor_host.h"
#include "ui/main_thread.h"

namespace lm {

// [any thread] The host of the unit's editor; post hands work to the main thread. The unit
// must outlive the host.
std::unique_ptr<EditorHost> makeAUEditorHost(AUPlatform& platform, AUUnit& unit, EditorHost::Post post = postToUi);

}  // namespace lm
