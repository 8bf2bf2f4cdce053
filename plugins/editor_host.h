#pragma once
// The editor extension (plugins/plugin_editor.h) for every format: the window around a
// plugin's editor view and all that goes with it, in one place. A format supplies only where
// views come from and an adapter for each (plugins/editor_view.h).
//
// The host owns the window, the remembered top-left corner, the closed callback and the
// hand-over to the main thread. States: none -> requested (view asked for) -> open (view
// attached to a shown window) -> hidden (closed by the user: the window only hidden, the view
// still attached, onClosed called) -> open again on the next openEditor, or none after
// closeEditor or destruction. A window lost with its display (EditorWindow::lost()) returns to
// none with onClosed called, and the next opening builds view and window anew. A failed
// opening returns to none and calls onClosed once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plugins/editor_view.h"
#include "plugins/plugin_editor.h"
#include "ui/editor_window.h"
#include "ui/main_thread.h"

namespace lm {

class EditorHost final : public PluginEditor {
 public:
  // Queues work on the main thread.
  using Post = std::function<void(std::function<void()>)>;

  struct Config {
    // Named in the lines the host writes to standard error: "[<formatTag>] ... <pluginName> ...".
    std::string formatTag;
    std::string pluginName;
    // Windows are never smaller, whatever the size of the view inside (a view embedded in a
    // native parent leaves the rest of a larger window empty).
    EditorSize minimumWindow;
    Post post = postToUi;
  };

  // [any thread]
  EditorHost(std::unique_ptr<EditorViewSource> views, Config config);
  // [main thread] Closes the editor; no onClosed follows, and a view still on its way is dropped.
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  void openEditor(const std::string& title, std::function<void()> onClosed) override;
  void closeEditor() override;
  bool editorTopLeft(int& x, int& y) override;
  void setEditorTopLeft(int x, int y) override;

  // [main thread] Around a format making its plugin anew (a new sample rate), whose views
  // belong to the plugin they were made for: suspendView() destroys the window and its view
  // before the old plugin goes; resumeView() brings a window on show (or on its way) back where
  // it was, with a view of the new plugin. The client is told nothing unless that view fails.
  void suspendView();
  void resumeView();

 private:
  struct Place {
    int x;
    int y;
  };

  // Main thread, for each openEditor.
  void open(const std::string& title, std::function<void()> onClosed);
  // Main thread: asks the source for a view; its delivery comes back to show().
  void requestView(const std::string& title);
  // Main thread: makes the view and its window and shows them, or reports the editor closed.
  void show(const EditorViewSource::MakeView& make, const std::string& title);
  // Main thread, from the window.
  void onWindowClosed();
  void onWindowResized(int width, int height);
  // Main thread, when the view resized itself.
  void onViewResized(EditorSize size);
  // Main thread: the onClosed of the last openEditor.
  void reportClosed();
  // Main thread: forgets a pending view and destroys the window.
  void close();
  // Main thread: detaches and releases the view and destroys its window, remembering where the
  // window was for the next opening.
  void destroyWindow();
  EditorSize windowSizeFor(EditorSize viewSize) const;

  const std::unique_ptr<EditorViewSource> views_;
  const Config config_;
  // Main thread. The view is attached to the window while both exist.
  std::unique_ptr<EditorWindow> window_;
  std::unique_ptr<EditorView> view_;
  bool resizable_ = false;      // the view's canResize
  bool onShow_ = false;         // the window is shown, not hidden by the user
  bool resumeAfterSuspend_ = false;
  std::string title_;           // of the last openEditor
  std::optional<Place> place_;  // where windows open
  bool viewRequested_ = false;
  uint64_t closeCount_ = 0;  // a view requested before the last close() is dropped when it arrives
  std::function<void()> editorClosed_;
  // False once destroyed; tasks and deliveries queued for this host check it first.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lm
