#pragma once
// The IPlugFrame an editor view is given: the plugin asks it for a new size, and finds the run
// loop its editor's timers and descriptors are served by (IRunLoop, asked of the frame).

#include <functional>

#include "plugins/vst3/vst3_run_loop.h"
#include "pluginterfaces/gui/iplugview.h"

namespace lm {

class PlugFrame : public Steinberg::IPlugFrame {
 public:
  // Resizes the window around the view; empty while the view is not attached.
  std::function<void(int width, int height)> onResize;
  // Cleared when the view is removed: what the view left registered is dropped with it.
  RunLoop runLoop;

  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

  // Lives as long as its plugin's editor (plugins/vst3/vst3_editor.cpp), so there is no counting.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace lm
