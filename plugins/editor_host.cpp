#include "plugins/editor_host.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace lm {
namespace {

// A view's delivery meeting the request that asked for it: one that comes before the request
// returned is left here for the request to show.
struct Delivery {
  std::mutex mutex;
  bool requestReturned = false;
  EditorViewSource::MakeView atOnce;
};

}  // namespace

EditorHost::EditorHost(std::unique_ptr<EditorViewSource> views, Config config)
    : views_(std::move(views)), config_(std::move(config)) {}

EditorHost::~EditorHost() {
  LM_REQUIRE_MAIN_THREAD();
  *alive_ = false;
  close();
}

void EditorHost::openEditor(const std::string& title, std::function<void()> onClosed) {
  // The callback is stored on the main thread, where it is called: a second request must not
  // replace it while an earlier one is running it.
  config_.post([this, alive = alive_, title, onClosed = std::move(onClosed)] {
    if (*alive) open(title, onClosed);
  });
}

void EditorHost::closeEditor() {
  runOnUi([this] { close(); });
}

bool EditorHost::editorTopLeft(int& x, int& y) {
  bool known = false;
  runOnUi([&] { known = window_ && window_->topLeft(x, y); });
  return known;
}

void EditorHost::setEditorTopLeft(int x, int y) {
  runOnUi([&] {
    place_ = Place{x, y};
    if (window_) window_->moveTopLeft(x, y);
  });
}

void EditorHost::suspendView() {
  LM_REQUIRE_MAIN_THREAD();
  resumeAfterSuspend_ = viewRequested_ || (onShow_ && !window_->lost());
  close();
}

void EditorHost::resumeView() {
  LM_REQUIRE_MAIN_THREAD();
  if (!resumeAfterSuspend_) return;
  resumeAfterSuspend_ = false;
  requestView(title_);
}

void EditorHost::open(const std::string& title, std::function<void()> onClosed) {
  LM_REQUIRE_MAIN_THREAD();
  editorClosed_ = std::move(onClosed);
  title_ = title;
  if (window_ && !window_->lost()) {
    window_->show();  // the view is still attached from the earlier opening
    onShow_ = true;
    return;
  }
  destroyWindow();  // one whose display went away
  if (!viewRequested_) requestView(title);
}

void EditorHost::requestView(const std::string& title) {
  viewRequested_ = true;
  // A view at hand is shown before the next request is served, so that each request that
  // fails at once ends with its own onClosed; a later one goes through the main thread's queue.
  auto delivery = std::make_shared<Delivery>();
  views_->requestView([this, delivery, post = config_.post, alive = alive_, closes = closeCount_,
                       title](EditorViewSource::MakeView make) {
    {
      std::lock_guard lock(delivery->mutex);
      if (!delivery->requestReturned) {
        delivery->atOnce = std::move(make);
        return;
      }
    }
    post([this, alive, closes, title, make = std::move(make)] {
      if (*alive && closes == closeCount_) show(make, title);
    });
  });
  EditorViewSource::MakeView atOnce;
  {
    std::lock_guard lock(delivery->mutex);
    delivery->requestReturned = true;
    atOnce = std::move(delivery->atOnce);
  }
  if (atOnce) show(atOnce, title);
}

void EditorHost::show(const EditorViewSource::MakeView& make, const std::string& title) {
  viewRequested_ = false;
  if (window_) return;
  std::unique_ptr<EditorView> view = make();
  if (!view) {
    reportClosed();
    return;
  }
  const char* tag = config_.formatTag.c_str();
  const char* pluginName = config_.pluginName.c_str();
  const EditorSize size = windowSizeFor(view->size());
  resizable_ = view->canResize();
  std::unique_ptr<EditorWindow> window = view->makeWindow(
      title, size, resizable_,
      [this, alive = alive_] {
        if (*alive) onWindowClosed();
      },
      [this, alive = alive_](int width, int height) {
        if (*alive) onWindowResized(width, height);
      });
  if (!window) {
    std::fprintf(stderr, "[%s] no display to open %s's window on\n", tag, pluginName);
    reportClosed();
    return;
  }
  if (place_) window->moveTopLeft(place_->x, place_->y);
  // Both are in place before the view attaches: it may ask for a new size from inside.
  window_ = std::move(window);
  view_ = std::move(view);
  if (!view_->attach(*window_, [this](EditorSize wanted) { onViewResized(wanted); })) {
    std::fprintf(stderr, "[%s] %s refused to attach its editor\n", tag, pluginName);
    window_.reset();
    view_.reset();
    reportClosed();
    return;
  }
  window_->show();
  onShow_ = true;
}

void EditorHost::onWindowResized(int width, int height) {
  if (!view_) return;
  const EditorSize given{width, height};
  const EditorSize current = view_->size();
  if (!resizable_) {
    // Only the plugin sizes a fixed view; the window keeps to it.
    const EditorSize wanted = windowSizeFor(current);
    if (!(wanted == given)) window_->resize(wanted.width, wanted.height);
    return;
  }
  EditorSize offered = given;
  if (!view_->constrain(offered)) return;
  if (!(offered == given)) {
    const EditorSize wanted = windowSizeFor(offered);
    window_->resize(wanted.width, wanted.height);  // the window follows the view's constraint
  }
  if (!(offered == current)) view_->resize(offered);
}

void EditorHost::onViewResized(EditorSize size) {
  if (!window_) return;
  const EditorSize wanted = windowSizeFor(size);
  window_->resize(wanted.width, wanted.height);
}

void EditorHost::onWindowClosed() {
  // A window lost with its display takes the view with it: the plugin stops drawing on a dead
  // connection, and the next opening builds both anew.
  onShow_ = false;
  if (window_->lost()) destroyWindow();
  reportClosed();
}

void EditorHost::reportClosed() {
  std::function<void()> onClosed = editorClosed_;  // a callback may open the editor again, replacing it
  if (onClosed) onClosed();
}

void EditorHost::close() {
  LM_REQUIRE_MAIN_THREAD();
  viewRequested_ = false;
  ++closeCount_;
  destroyWindow();
}

void EditorHost::destroyWindow() {
  if (!window_) return;
  // The next opening comes back to where the user left the window.
  int x = 0, y = 0;
  if (window_->topLeft(x, y)) place_ = Place{x, y};
  view_->detach();
  view_.reset();
  window_.reset();
  onShow_ = false;
}

EditorSize EditorHost::windowSizeFor(EditorSize viewSize) const {
  return {std::max(viewSize.width, config_.minimumWindow.width),
          std::max(viewSize.height, config_.minimumWindow.height)};
}

}  // namespace lm
