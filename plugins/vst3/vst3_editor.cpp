// The editor of a Vst3Instance: its view, the window around it and the window's position.
#include <cstdio>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_instance.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

void Vst3Instance::openEditor(const std::string& /*title*/, std::function<void()> onClosed) {
  // The callback is stored on the main thread, where it is called: a second request must not
  // replace it while an earlier one is running it.
  postToUi([this, alive = alive_, onClosed = std::move(onClosed)] {
    if (!*alive) return;
    editorClosed_ = onClosed;
    const char* pluginName = classInfo_.name().c_str();
    IPtr<IPlugView> view = controller_ ? owned(controller_->createView(ViewType::kEditor)) : nullptr;
    if (!view || view->isPlatformTypeSupported(vst3PlatformType()) != kResultOk) {
      std::fprintf(stderr, "[vst3] %s has no editor for this platform\n", pluginName);
    } else {
      // No editor window can be made in this build; answer as for a missing display.
      std::fprintf(stderr, "[vst3] no display to open %s's window on\n", pluginName);
    }
    if (editorClosed_) editorClosed_();
  });
}

void Vst3Instance::closeEditor() { runOnUi([this] { destroyEditor(); }); }

void Vst3Instance::destroyEditor() {
  if (!view_) return;
  view_->removed();
  view_->setFrame(nullptr);
  view_ = nullptr;
  plugFrame_.onResize = nullptr;
}

bool Vst3Instance::editorTopLeft(int&, int&) {
  // Only an open window has a position.
  return false;
}

void Vst3Instance::setEditorTopLeft(int x, int y) {
  runOnUi([&] {
    savedX_ = x;
    savedY_ = y;
    hasSavedPos_ = true;
  });
}

}  // namespace lm
