/*
 * Implements the plug frame handed to editor views: resizeView lets the host window follow the
 * size the plugin asks for, then tells the view its new size, and queryInterface also answers for
 * IRunLoop with the frame's own run loop.
 */
#include "plugins/vst3/vst3_plug_frame.h"

namespace lm {

using namespace Steinberg;

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  // The window is resized before the view hears of it; with no onResize set only the view is told.
  if (onResize) onResize(newSize->getWidth(), newSize->getHeight());
  view->onSize(newSize);
  return kResultOk;
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** object) {
  if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
    *object = static_cast<IPlugFrame*>(this);
    return kResultOk;
  }
  // The run loop's own queryInterface answers, so the plugin gets the loop object, not the frame.
  if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) return runLoop.queryInterface(iid, object);
  *object = nullptr;
  return kNoInterface;
}

}  // namespace lm
