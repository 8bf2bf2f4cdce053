#pragma once
// The editor extension of a plugin (PluginInstance::editor()): a window of the plugin's own,
// shown on the main thread. Thread tags as in plugins/plugin_instance.h.

#include <functional>
#include <string>

namespace lm {

class PluginEditor {
 public:
  // [control thread] Returns at once; the window opens on the main thread. onClosed runs on
  // the main thread, once, when the user closes the window or when it cannot be shown. A
  // second call while open shows the same window.
  virtual void openEditor(const std::string& title, std::function<void()> onClosed) = 0;
  // [control thread] Waits until the window is gone; no onClosed follows.
  virtual void closeEditor() = 0;
  // [control thread] Where the open window's top-left corner is, in screen coordinates (see
  // ui/editor_window.h); false when no window is open.
  virtual bool editorTopLeft(int& x, int& y) = 0;
  // [control thread] Moves an open window there, and a window opened later opens there.
  virtual void setEditorTopLeft(int x, int y) = 0;

 protected:
  ~PluginEditor() = default;  // owned by the plugin, never deleted through this interface
};

}  // namespace lm
