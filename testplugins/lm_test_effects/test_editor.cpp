// The editor of the Editor classes: what test_effects.h promises, in plain Xlib, driven by the
// host's run loop like a real X11 plugin editor.
#include "test_editor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "public.sdk/source/common/pluginview.h"
#include "test_effects.h"

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace lmtest {
namespace {

// The step of the resizable editor: checkSizeConstraint rounds each side down to a multiple of
// this.
constexpr int kSizeStep = 10;

// A key as one word: its unshifted keysym's name, "S-" with Shift, "C-" with Control.
std::string keyWord(XKeyEvent& event) {
  // Shift comes before Control, so Shift+Control+a gives "S-C-a".
  std::string word = (event.state & ShiftMask) ? "S-" : "";
  if (event.state & ControlMask) word += "C-";
  // Index 0 gives the keysym without modifiers, so Shift+a logs as "S-a" rather than "S-A". A
  // keysym with no name logs as "?".
  const char* name = XKeysymToString(XLookupKeysym(&event, 0));
  return word + (name ? name : "?");
}

class TestEditorView : public CPluginView, public IEventHandler, public ITimerHandler {
 public:
  TestEditorView(bool resizable, std::string& keyLog)
      : CPluginView(nullptr), resizable_(resizable), keyLog_(keyLog) {
    // The view starts at the documented editor size; rect is what onSize and draw read later.
    rect = ViewRect(0, 0, kEditorWidth, kEditorHeight);
  }

  tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
    return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API attached(void* parent, FIDString type) override {
    // Fails without the X11 embed type, a frame, the frame's IRunLoop or an X connection; the
    // window is created only once all are present.
    if (isPlatformTypeSupported(type) != kResultTrue || !plugFrame) return kResultFalse;
    if (plugFrame->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&runLoop_)) != kResultOk) return kResultFalse;
    // A connection of its own, so its events come only from this window and can be served by
    // watching its file descriptor.
    display_ = XOpenDisplay(nullptr);
    if (!display_) return kResultFalse;
    // The parent handle is the host's X window id, carried in the pointer. The child starts at
    // rect's size on a dark background.
    window_ = XCreateSimpleWindow(display_, Window(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                                  unsigned(rect.getWidth()), unsigned(rect.getHeight()), 0, 0, 0x203040);
    XSelectInput(display_, window_, ExposureMask | KeyPressMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    // Xlib input is read when the host sees the connection's descriptor readable, and on each 16
    // ms timer tick.
    runLoop_->registerEventHandler(this, ConnectionNumber(display_));
    runLoop_->registerTimer(this, 16);
    // The base class call comes last, after the window exists.
    return CPluginView::attached(parent, type);
  }

  tresult PLUGIN_API removed() override {
    // Undoes attached: run loop callbacks go first, so no handler runs against a closed display.
    if (runLoop_) {
      runLoop_->unregisterEventHandler(this);
      runLoop_->unregisterTimer(this);
      runLoop_->release();
      runLoop_ = nullptr;
    }
    if (display_) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
      // With display_ null, serveEvents and a later onSize no longer touch X.
      display_ = nullptr;
    }
    return CPluginView::removed();
  }

  tresult PLUGIN_API onSize(ViewRect* newSize) override {
    // The base call stores the new size in rect, which the X window then follows.
    CPluginView::onSize(newSize);
    if (display_) {
      XResizeWindow(display_, window_, unsigned(rect.getWidth()), unsigned(rect.getHeight()));
      draw();
    }
    return kResultTrue;
  }

  tresult PLUGIN_API canResize() override { return resizable_ ? kResultTrue : kResultFalse; }

  tresult PLUGIN_API checkSizeConstraint(ViewRect* size) override {
    if (!resizable_ || !size) return kResultFalse;
    // Rounds down, e.g. 367 x 243 becomes 360 x 240.
    size->right = size->left + size->getWidth() / kSizeStep * kSizeStep;
    size->bottom = size->top + size->getHeight() / kSizeStep * kSizeStep;
    return kResultTrue;
  }

  void PLUGIN_API onFDIsSet(FileDescriptor) override { serveEvents(); }

  void PLUGIN_API onTimer() override {
    // Only the first tick asks the frame for kAskedWidth x kAskedHeight, which is already a
    // multiple of kSizeStep.
    if (!askedToResize_) {
      askedToResize_ = true;
      ViewRect asked(0, 0, kAskedWidth, kAskedHeight);
      plugFrame->resizeView(this, &asked);
    }
    serveEvents();  // events a call read into Xlib's queue leave the descriptor quiet
  }

  OBJ_METHODS(TestEditorView, CPluginView)
  DEFINE_INTERFACES
    DEF_INTERFACE(IEventHandler)
    DEF_INTERFACE(ITimerHandler)
  END_DEFINE_INTERFACES(CPluginView)
  REFCOUNT_METHODS(CPluginView)

 private:
  void serveEvents() {
    // Drains everything queued, not just one event, because the descriptor signals only data Xlib
    // has not yet read.
    while (display_ && XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      // Redraws once per burst of exposures, on the last one, whose count is 0.
      if (event.type == Expose && event.xexpose.count == 0) draw();
      if (event.type == KeyPress) onKey(event.xkey);
    }
  }

  void onKey(XKeyEvent& event) {
    // Modifier presses alone are not logged; they appear only as prefixes of the next key.
    if (IsModifierKey(XLookupKeysym(&event, 0))) return;
    std::string word = keyWord(event);
    // Space-separated, e.g. pressing a, Shift+b, t gives "a S-b t".
    keyLog_ += (keyLog_.empty() ? "" : " ") + word;
    // Only a bare t toggles the grab; "S-t" or "C-t" is just logged.
    if (word != "t") return;
    grabbing_ = !grabbing_;
    if (grabbing_)
      XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    else
      XUngrabKeyboard(display_, CurrentTime);
    XFlush(display_);
  }

  // Three coloured bars over the background, so the window is plainly not one colour.
  void draw() {
    // A fresh graphics context per draw, freed before returning.
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    const unsigned long colours[] = {0xd04030, 0x40c060, 0xe0d040};
    // Bars are a quarter of the width, with gaps of a quarter bar. At 300 x 200: bars 75 wide at x
    // 18, 111 and 204, from y 50, 100 high.
    int barWidth = rect.getWidth() / 4;
    for (int i = 0; i < 3; ++i) {
      XSetForeground(display_, gc, colours[i]);
      XFillRectangle(display_, window_, gc, barWidth / 4 + i * (barWidth + barWidth / 4), rect.getHeight() / 4,
                     unsigned(barWidth), unsigned(rect.getHeight() / 2));
    }
    XFreeGC(display_, gc);
    XFlush(display_);
  }

  bool resizable_;
  // Belongs to the controller's report, which must outlive the view.
  std::string& keyLog_;
  IRunLoop* runLoop_ = nullptr;
  Display* display_ = nullptr;
  Window window_ = 0;
  bool askedToResize_ = false;
  bool grabbing_ = false;
};

}  // namespace

IPlugView* createTestEditor(bool resizable, std::string& keyLog) { return new TestEditorView(resizable, keyLog); }

}  // namespace lmtest
