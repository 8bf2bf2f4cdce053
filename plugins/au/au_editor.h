#pragma once
// An Audio Unit's editor window, on the main thread: the unit's view (or the system's generic
// one) in a fixed-size floating window that follows the view's size, opens at the remembered
// position, and is only hidden when the user closes it (onClosed tells the owner). States:
// none -> requested (view asked for) -> open -> hidden (closed by the user) -> open again on
// the next open(), or none after close() or destruction.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plugins/au/au_platform.h"

namespace lm {

class AUEditor {
 public:
  // Queues work on the main thread (postToUi in the product).
  using Post = std::function<void(std::function<void()>)>;

  AUEditor(AUPlatform& platform, AUUnit& unit, Post post);
  // [main thread] Closes the window; no onClosed follows.
  ~AUEditor();
  AUEditor(const AUEditor&) = delete;
  AUEditor& operator=(const AUEditor&) = delete;

  // [main thread] Brings an existing window to the front, or asks the unit for its view once
  // (the window opens when the view arrives). onClosed replaces the previous callback; it runs
  // on the main thread when the user closes the window or when it cannot be shown.
  void open(const std::string& title, std::function<void()> onClosed);
  // [main thread] Destroys the window and forgets a pending view request.
  void close();
  // [main thread] The open window's top-left corner; false without a window.
  bool topLeft(int& x, int& y);
  // [main thread] Remembers where windows open and moves an existing window there.
  void setTopLeft(int x, int y);

 private:
  // Main thread: builds and shows the window around the delivered view.
  void showWindow(std::unique_ptr<AUView> view, const std::string& title);
  // Main thread: the window's content follows the view's frame.
  void followViewSize(AUView::Size size);
  void reportClosed();

  AUPlatform& platform_;
  AUUnit& unit_;
  Post post_;
  std::unique_ptr<AUView> view_;
  std::unique_ptr<EditorWindow> window_;
  int contentWidth_ = 0;
  int contentHeight_ = 0;
  bool resizing_ = false;  // set while the window follows the view, so it does not follow itself
  bool hasSavedPos_ = false;
  int savedX_ = 0;
  int savedY_ = 0;
  bool viewRequested_ = false;
  // A view requested before the last close() is dropped when it arrives.
  uint64_t closeCount_ = 0;
  std::function<void()> editorClosed_;
  // False once destroyed; deliveries queued for this editor check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lm
