#pragma once
// The test plug-in's editor: an X11 view whose window is named after the selection the host
// last sent, so tests read the ARA selection off the screen. The name is the selected playback
// regions' source names, " / ", the selected region sequences' names, each list joined by ", "
// ("Ch 1, Ch 3 / Ch 1, Ch 3"; " / " for an empty selection).

#include "ARA_Library/PlugIn/ARAPlug.h"
#include "pluginterfaces/gui/iplugview.h"

namespace lmtest {

class SelectionPlugView;

// The ARA editor view of one binding, forwarding each selection to the open editor.
class SelectionEditorView : public ARA::PlugIn::EditorView {
 public:
  using EditorView::EditorView;

  // [main thread] The editor that shows the selection from now on; null when it closes.
  void showIn(SelectionPlugView* view);

 protected:
  void doNotifySelection(const ARA::PlugIn::ViewSelection* selection) noexcept override;

 private:
  SelectionPlugView* view_ = nullptr;
};

// [main thread] A new editor (its one reference the caller's) showing the selection of
// editorView, or nothing when the instance is not bound with the editor view role (null).
Steinberg::IPlugView* createSelectionEditor(SelectionEditorView* editorView);

}  // namespace lmtest
