#pragma once
// What a plugin format supplies to the editor host (plugins/editor_host.h): its plugin's editor
// view behind a small adapter, and where such views come from. The host decides everything
// about the window (when it is made, shown, hidden, placed and destroyed, its size rules, the
// closed callback); an adapter only speaks to the plugin's view.

#include <functional>
#include <memory>
#include <string>

#include "ui/editor_window.h"

namespace lm {

// A content size in pixels.
struct EditorSize {
  int width = 0;
  int height = 0;
  bool operator==(const EditorSize&) const = default;
};

// One view of a plugin's editor, from its making to its release. Every call is [main thread].
class EditorView {
 public:
  // Releases the view; detach() came first when attach() succeeded.
  virtual ~EditorView() = default;

  // The view's size now.
  virtual EditorSize size() = 0;
  // Whether the view takes sizes it is offered, so the user may resize its window.
  virtual bool canResize() = 0;
  // [attached] Turns an offered size into the nearest the view can take; false when it takes
  // none of it.
  virtual bool constrain(EditorSize& size) = 0;
  // [attached] Gives the view that size.
  virtual void resize(EditorSize size) = 0;

  // The window the view is shown in: by default a window of the display, which the view
  // attaches to as its native parent. A system that builds the window around the view (with
  // the view as its content) makes the window here instead.
  virtual std::unique_ptr<EditorWindow> makeWindow(const std::string& title, EditorSize size, bool resizable,
                                                   std::function<void()> onClose,
                                                   std::function<void(int width, int height)> onResize) {
    return EditorWindow::create(title, size.width, size.height, resizable, std::move(onClose), std::move(onResize));
  }
  // Puts the view into the window; from then on, resizeWindow(size) asks for the window to
  // follow when the view resizes itself. False when the view refuses, having undone what it
  // did.
  virtual bool attach(EditorWindow& window, std::function<void(EditorSize)> resizeWindow) = 0;
  // [attached] Takes the view out of its window, before the window goes.
  virtual void detach() = 0;
};

// Where a plugin's editor views come from; one per plugin, living as long as its host.
class EditorViewSource {
 public:
  // [main thread] Makes the view there; null when the plugin has none to show, after the
  // format has said why on standard error.
  using MakeView = std::function<std::unique_ptr<EditorView>()>;

  // [main thread]
  virtual ~EditorViewSource() = default;
  // [main thread] Asks the plugin for its view. deliver(make) runs once, when the plugin has
  // answered: at once when the format has the view at hand, else later on any thread.
  virtual void requestView(std::function<void(MakeView make)> deliver) = 0;
};

}  // namespace lm
