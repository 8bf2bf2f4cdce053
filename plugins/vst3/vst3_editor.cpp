// The views of a VST 3 editor and their plug frame.
//
// The order of the calls is the one plug-ins built with DPF (the zam editors among them)
// need: getSize before the view is attached, the frame (with its run loop) set before too,
// and no size call (onSize, checkSizeConstraint) before attached; they assert otherwise.
#include "plugins/vst3/vst3_editor.h"

#include <cstdio>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_plug_frame.h"
#include "pluginterfaces/gui/iplugview.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr EditorSize kMinimumWindow{200, 120};

ViewRect rectOf(EditorSize size) { return ViewRect(0, 0, size.width, size.height); }

EditorSize sizeOf(const ViewRect& rect) { return {rect.getWidth(), rect.getHeight()}; }

class Vst3EditorView final : public EditorView {
 public:
  Vst3EditorView(IPtr<IPlugView> view, PlugFrame& frame, const std::string& pluginName)
      : view_(std::move(view)), frame_(frame), pluginName_(pluginName) {}

  EditorSize size() override {
    ViewRect rect;
    view_->getSize(&rect);
    return sizeOf(rect);
  }

  bool canResize() override { return view_->canResize() == kResultOk; }

  bool constrain(EditorSize& size) override {
    ViewRect rect = rectOf(size);
    if (view_->checkSizeConstraint(&rect) != kResultOk) return false;
    size = sizeOf(rect);
    return true;
  }

  void resize(EditorSize size) override {
    ViewRect rect = rectOf(size);
    view_->onSize(&rect);
  }

  bool attach(EditorWindow& window, std::function<void(EditorSize)> resizeWindow) override {
    frame_.onResize = [resizeWindow = std::move(resizeWindow)](int width, int height) {
      resizeWindow({width, height});
    };
    view_->setFrame(&frame_);
    vst3Trace("%s attaching its editor\n", pluginName_.c_str());
    if (view_->attached(window.parentHandle(), vst3PlatformType()) == kResultOk) return true;
    forgetFrame();
    return false;
  }

  void detach() override {
    view_->removed();
    forgetFrame();
  }

 private:
  void forgetFrame() {
    view_->setFrame(nullptr);
    frame_.onResize = nullptr;
    frame_.runLoop.clear();
  }

  IPtr<IPlugView> view_;
  PlugFrame& frame_;
  const std::string& pluginName_;
};

class Vst3EditorViews final : public EditorViewSource {
 public:
  Vst3EditorViews(IEditController* controller, std::string pluginName)
      : controller_(controller), pluginName_(std::move(pluginName)) {}

  void requestView(std::function<void(MakeView)> deliver) override {
    deliver([this] { return makeView(); });
  }

 private:
  std::unique_ptr<EditorView> makeView() {
    IPtr<IPlugView> view = controller_ ? owned(controller_->createView(ViewType::kEditor)) : nullptr;
    if (!view || view->isPlatformTypeSupported(vst3PlatformType()) != kResultOk) {
      std::fprintf(stderr, "[vst3] %s has no editor for this platform\n", pluginName_.c_str());
      return nullptr;
    }
    return std::make_unique<Vst3EditorView>(std::move(view), frame_, pluginName_);
  }

  IEditController* const controller_;
  const std::string pluginName_;
  // Given to every view of the plugin. A view may keep the frame's run loop after it was
  // removed, so both live as long as the plugin.
  PlugFrame frame_;
};

}  // namespace

std::unique_ptr<EditorHost> makeVst3EditorHost(IEditController* controller, const std::string& pluginName) {
  return std::make_unique<EditorHost>(std::make_unique<Vst3EditorViews>(controller, pluginName),
                                      EditorHost::Config{"vst3", pluginName, kMinimumWindow});
}

}  // namespace lm
