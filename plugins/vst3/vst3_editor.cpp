// The editor of a Vst3Instance: its view, the window around it and the window's position.
//
// The order of the calls is the one plug-ins built with DPF (the zam editors among them)
// need: getSize before the view is attached, the frame (with its run loop) set before too,
// and no size call (onSize, checkSizeConstraint) before attached; they assert otherwise.
#include <algorithm>
#include <cstdio>

#include "plugins/vst3/vst3_host.h"
#include "plugins/vst3/vst3_instance.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kMinWidth = 200;
constexpr int kMinHeight = 120;

struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};

// The window around a view of that size: never smaller than the minimum.
Size windowSizeFor(int viewWidth, int viewHeight) {
  return {std::max(viewWidth, kMinWidth), std::max(viewHeight, kMinHeight)};
}

Size windowSizeFor(const ViewRect& view) { return windowSizeFor(view.getWidth(), view.getHeight()); }

}  // namespace

void Vst3Instance::openEditor(const std::string& title, std::function<void()> onClosed) {
  // The callback is stored on the main thread, where it is called: a second request must not
  // replace it while an earlier one is running it.
  postToUi([this, alive = alive_, title, onClosed = std::move(onClosed)] {
    if (!*alive) return;
    editorClosed_ = onClosed;
    if (window_ && !window_->lost()) {
      window_->show();  // the view is still attached from the earlier opening
      return;
    }
    destroyEditor();  // one whose display went away
    if (!createEditor(title)) reportEditorClosed();
  });
}

bool Vst3Instance::createEditor(const std::string& title) {
  LM_REQUIRE_MAIN_THREAD();
  const char* pluginName = classInfo_.name().c_str();
  IPtr<IPlugView> view = controller_ ? owned(controller_->createView(ViewType::kEditor)) : nullptr;
  if (!view || view->isPlatformTypeSupported(vst3PlatformType()) != kResultOk) {
    std::fprintf(stderr, "[vst3] %s has no editor for this platform\n", pluginName);
    return false;
  }
  ViewRect rect;
  view->getSize(&rect);
  Size size = windowSizeFor(rect);
  editorResizable_ = view->canResize() == kResultOk;
  window_ = EditorWindow::create(
      title, size.width, size.height, editorResizable_, [this] { onEditorWindowClosed(); },
      [this](int width, int height) { fitViewToWindow(width, height); });
  if (!window_) {
    std::fprintf(stderr, "[vst3] no display to open %s's window on\n", pluginName);
    return false;
  }
  plugFrame_.onResize = [this](int width, int height) {
    Size wanted = windowSizeFor(width, height);
    window_->resize(wanted.width, wanted.height);
  };
  view->setFrame(&plugFrame_);
  if (hasSavedPos_) window_->moveTopLeft(savedX_, savedY_);
  vst3Trace("%s attaching its editor at %dx%d\n", pluginName, size.width, size.height);
  if (view->attached(window_->parentHandle(), vst3PlatformType()) != kResultOk) {
    std::fprintf(stderr, "[vst3] %s refused to attach its editor\n", pluginName);
    view->setFrame(nullptr);
    plugFrame_.onResize = nullptr;
    plugFrame_.runLoop.clear();
    window_.reset();
    return false;
  }
  view_ = view;
  window_->show();
  return true;
}

void Vst3Instance::fitViewToWindow(int width, int height) {
  if (!view_) return;
  ViewRect current;
  view_->getSize(&current);
  if (!editorResizable_) {
    // Only the plugin sizes a fixed view; the window keeps to it.
    Size wanted = windowSizeFor(current);
    if (!(wanted == Size{width, height})) window_->resize(wanted.width, wanted.height);
    return;
  }
  ViewRect offered(0, 0, width, height);
  if (view_->checkSizeConstraint(&offered) != kResultOk) return;
  if (offered.getWidth() != width || offered.getHeight() != height) {
    Size wanted = windowSizeFor(offered);
    window_->resize(wanted.width, wanted.height);  // the window follows the view's constraint
  }
  if (offered.getWidth() != current.getWidth() || offered.getHeight() != current.getHeight()) view_->onSize(&offered);
}

void Vst3Instance::onEditorWindowClosed() {
  // A window lost with its display takes the view with it: the plugin stops drawing on a dead
  // connection, and the next opening builds both anew.
  if (window_->lost()) destroyEditor();
  reportEditorClosed();
}

void Vst3Instance::reportEditorClosed() {
  auto onClosed = editorClosed_;  // a callback may open the editor again, replacing it
  if (onClosed) onClosed();
}

void Vst3Instance::closeEditor() { runOnUi([this] { destroyEditor(); }); }

void Vst3Instance::destroyEditor() {
  LM_REQUIRE_MAIN_THREAD();
  if (!window_) return;
  // The next opening comes back to where the user left the window.
  hasSavedPos_ = window_->topLeft(savedX_, savedY_) || hasSavedPos_;
  view_->removed();
  view_->setFrame(nullptr);
  view_ = nullptr;
  plugFrame_.onResize = nullptr;
  plugFrame_.runLoop.clear();
  window_.reset();
}

bool Vst3Instance::editorTopLeft(int& x, int& y) {
  bool known = false;
  runOnUi([&] { known = window_ && window_->topLeft(x, y); });
  return known;
}

void Vst3Instance::setEditorTopLeft(int x, int y) {
  runOnUi([&] {
    savedX_ = x;
    savedY_ = y;
    hasSavedPos_ = true;
    if (window_) window_->moveTopLeft(x, y);
  });
}

}  // namespace lm
