// The test plug-in's editor: a plain Xlib child window, named after the ARA selection.
#include "ara_editor.h"

#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "public.sdk/source/common/pluginview.h"

using namespace Steinberg;

namespace lmtest {
namespace {

// Fixed editor size, used for both the view's rect and its X window.
constexpr int kWidth = 240;
constexpr int kHeight = 100;

// Joins the names with ", ", a null name counting as empty: {"Ch 1", null, "Ch 3"} gives "Ch 1, ,
// Ch 3".
template <typename Object, typename NameOf>
std::string joinedNames(const std::vector<Object*>& objects, NameOf nameOf) {
  std::string text;
  for (const Object* object : objects) {
    const char* name = nameOf(object);
    text += (text.empty() ? "" : ", ") + std::string(name ? name : "");
  }
  return text;
}

std::string selectionText(const ARA::PlugIn::ViewSelection& selection) {
  return joinedNames(
             selection.getPlaybackRegions(),
             [](const ARA::PlugIn::PlaybackRegion* region) {
               // A playback region is named by the audio source behind its modification.
               return static_cast<const char*>(region->getAudioModification()->getAudioSource()->getName());
             }) +
         " / " +
         joinedNames(
             selection.getRegionSequences(),
             [](const ARA::PlugIn::RegionSequence* sequence) { return static_cast<const char*>(sequence->getName()); });
}

}  // namespace

class SelectionPlugView : public CPluginView {
 public:
  explicit SelectionPlugView(SelectionEditorView* editorView) : CPluginView(nullptr), editorView_(editorView) {
    // The view always reports this fixed size.
    rect = ViewRect(0, 0, kWidth, kHeight);
  }

  tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
    return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API attached(void* parent, FIDString type) override {
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    // Each view opens its own display connection, closed again in removed.
    display_ = XOpenDisplay(nullptr);
    if (!display_) return kResultFalse;
    // The host passes the parent X window ID in the pointer.
    window_ = XCreateSimpleWindow(display_, Window(reinterpret_cast<uintptr_t>(parent)), 0, 0, kWidth, kHeight, 0,
                                  0, 0x304020);
    XMapWindow(display_, window_);
    XFlush(display_);
    // Marks the editor open and then shows the current selection, so the window title is right
    // from the start.
    if (editorView_) {
      editorView_->setEditorOpen(true);
      editorView_->showIn(this);
    }
    return CPluginView::attached(parent, type);
  }

  tresult PLUGIN_API removed() override {
    if (editorView_) {
      // Unhooked from the editor view before the display closes, so no later selection notice
      // reaches a closed connection.
      editorView_->showIn(nullptr);
      editorView_->setEditorOpen(false);
    }
    if (display_) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
      display_ = nullptr;
    }
    return CPluginView::removed();
  }

  void show(const ARA::PlugIn::ViewSelection& selection) {
    // Needs an open display; it is only called while this view is hooked to the editor view, which
    // is only while attached succeeded.
    XStoreName(display_, window_, selectionText(selection).c_str());
    XFlush(display_);
  }

 private:
  SelectionEditorView* editorView_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

void SelectionEditorView::showIn(SelectionPlugView* view) {
  view_ = view;
  // Shows the current selection at once rather than waiting for the next notification.
  if (view_) view_->show(getViewSelection());
}

void SelectionEditorView::doNotifySelection(const ARA::PlugIn::ViewSelection* selection) noexcept {
  // Selections that arrive while no editor is open are not shown; showIn shows the current one
  // when an editor opens.
  if (view_) view_->show(*selection);
}

// A null editorView gives a view that opens a window but never receives a selection.
IPlugView* createSelectionEditor(SelectionEditorView* editorView) { return new SelectionPlugView(editorView); }

}  // namespace lmtest
