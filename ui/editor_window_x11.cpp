// EditorWindow on X11: a top-level window of the process's own connection, whose events the
// main loop serves.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "core/thread_checks.h"
#include "ui/editor_window.h"
#include "ui/x11_connection.h"
#include "ui/x11_screens.h"
#include "ui/x11_transport_key.h"

namespace lm {
namespace {

// Where a window of that size has its top-left corner when centred on the primary monitor.
XPoint centredCorner(Display* display, int width, int height) {
  ScreenRect primary = screenLayout(display).primary;
  return {short(primary.x + (primary.width - width) / 2), short(primary.y + (primary.height - height) / 2)};
}

class X11EditorWindow final : public EditorWindow {
 public:
  X11EditorWindow(X11Connection& x11, Window window, int width, int height, bool resizable,
                  std::function<void()> onClose, std::function<void(int, int)> onResize)
      : x11_(x11),
        display_(x11.display()),
        window_(window),
        width_(width),
        height_(height),
        resizable_(resizable),
        onClose_(std::move(onClose)),
        onResize_(std::move(onResize)) {
    setSizeHints(width, height);
    x11_.listen(window_, [this](XEvent& event) { onEvent(event); }, [this] { onLost(); });
  }

  ~X11EditorWindow() override {
    LM_REQUIRE_MAIN_THREAD();
    x11_.forget(window_);
    if (!destroyed_) XDestroyWindow(display_, window_);
    x11_.flush();
  }

  bool lost() const override { return lost_; }

  void* parentHandle() override { return reinterpret_cast<void*>(uintptr_t(window_)); }

  void show() override {
    LM_REQUIRE_MAIN_THREAD();
    if (shown_ && viewable_) {
      takeFocus();
    } else {
      // A desktop drops the state when a window is withdrawn; it is asked for again each time.
      if (!shown_) setAboveState();
      focusWhenMapped_ = true;  // focus can only go to a viewable window
    }
    shown_ = true;
    everShown_ = true;
    XMapRaised(display_, window_);  // also brings back a window the desktop iconified
    askToActivate();
    x11_.flush();
  }

  void hide() override {
    LM_REQUIRE_MAIN_THREAD();
    shown_ = false;
    focusWhenMapped_ = false;
    XWithdrawWindow(display_, window_, DefaultScreen(display_));
    x11_.flush();
  }

  void resize(int width, int height) override {
    LM_REQUIRE_MAIN_THREAD();
    if (!resizable_) setSizeHints(width, height);
    if (!everShown_ && !placed_) {
      // Sized before it was first shown (a view that learns its size once attached): it opens
      // centred at that size, not grown from where the first size was centred.
      XPoint corner = centredCorner(display_, width, height);
      XMoveResizeWindow(display_, window_, corner.x, corner.y, unsigned(width), unsigned(height));
    } else {
      XResizeWindow(display_, window_, unsigned(width), unsigned(height));
    }
    x11_.flush();
  }

  bool topLeft(int& x, int& y) override {
    LM_REQUIRE_MAIN_THREAD();
    int rootX = 0, rootY = 0;
    Window child = None;
    if (!XTranslateCoordinates(display_, window_, x11_.root(), 0, 0, &rootX, &rootY, &child)) return false;
    // A desktop's frame: left, right, top, bottom.
    std::vector<long> frame = cardinalProperty(display_, window_, "_NET_FRAME_EXTENTS");
    if (frame.size() == 4) {
      rootX -= int(frame[0]);
      rootY -= int(frame[2]);
    }
    ScreenRect primary = screenLayout(display_).primary;
    x = rootX - primary.x;
    y = rootY - primary.y;
    x11_.flush();
    return true;
  }

  bool viewWindowSize(int& width, int& height) override {
    LM_REQUIRE_MAIN_THREAD();
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (!lost_ && XQueryTree(display_, window_, &root, &parent, &children, &count) && count > 0) {
      int x = 0, y = 0;
      unsigned w = 0, h = 0, border = 0, depth = 0;
      found = XGetGeometry(display_, children[0], &root, &x, &y, &w, &h, &border, &depth);
      width = int(w);
      height = int(h);
    }
    if (children) XFree(children);
    x11_.flush();
    return found;
  }

  void moveTopLeft(int x, int y) override {
    LM_REQUIRE_MAIN_THREAD();
    ScreenLayout layout = screenLayout(display_);
    int rootX = x + layout.primary.x, rootY = y + layout.primary.y;
    // With north-west gravity a desktop puts the frame's corner, not the content's, there.
    if (placementReachable(layout, rootX, rootY)) {
      XMoveWindow(display_, window_, rootX, rootY);
      placed_ = true;
    }
    x11_.flush();
  }

 private:
  // Size and place hints: north-west gravity, the given place kept, a fixed size pinned.
  void setSizeHints(int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | USPosition | PWinGravity;
    hints->win_gravity = NorthWestGravity;
    if (!resizable_) {
      hints->flags |= PMinSize | PMaxSize;
      hints->min_width = hints->max_width = width;
      hints->min_height = hints->max_height = height;
    }
    XSetWMNormalHints(display_, window_, hints);
    XFree(hints);
  }

  void onEvent(XEvent& event) {
    switch (event.type) {
      case MapNotify:
        viewable_ = true;
        if (focusWhenMapped_) takeFocus();
        focusWhenMapped_ = false;
        break;
      case UnmapNotify:
        viewable_ = false;
        break;
      case ConfigureNotify:
        onConfigured(event);
        break;
      case KeyPress:
      case KeyRelease:
        takeTransportKey(display_, event.xkey);
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) onDestroyed();
        return;  // nothing is left to flush for
      case ClientMessage:
        if (isDeleteRequest(event.xclient)) {
          auto onClose = onClose_;  // the owner may destroy the window from inside
          hide();
          if (onClose) onClose();
        }
        break;
      default:
        break;
    }
    x11_.flush();
  }

  // Closed with the display; nothing is asked of the dead connection.
  void onLost() {
    lost_ = true;
    shown_ = viewable_ = focusWhenMapped_ = false;
    auto onClose = onClose_;  // the owner may destroy the window from inside
    if (onClose) onClose();
  }

  // Destroyed by another client (a tool such as `xdotool windowclose`): closed for good, as if
  // lost with its display; the owner builds a new window for the next opening.
  void onDestroyed() {
    destroyed_ = true;
    x11_.forget(window_);
    onLost();
  }

  // Only the last of a run of size changes counts: the earlier ones are already out of date.
  void onConfigured(XEvent& event) {
    while (XCheckTypedWindowEvent(display_, window_, ConfigureNotify, &event)) {
    }
    int width = event.xconfigure.width, height = event.xconfigure.height;
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (onResize_) onResize_(width, height);
  }

  bool isDeleteRequest(const XClientMessageEvent& message) const {
    return message.message_type == x11_.atom("WM_PROTOCOLS") && message.format == 32 &&
           Atom(message.data.l[0]) == x11_.atom("WM_DELETE_WINDOW");
  }

  void takeFocus() { XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime); }

  void setAboveState() {
    Atom above = x11_.atom("_NET_WM_STATE_ABOVE");
    XChangeProperty(display_, window_, x11_.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&above), 1);
  }

  // A desktop that manages windows decides about focus and stacking itself; it is asked here
  // (without one the message goes unheard).
  void askToActivate() {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_;
    message.xclient.message_type = x11_.atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;  // from an application
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, x11_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  }

  X11Connection& x11_;
  Display* display_;
  Window window_;
  int width_;
  int height_;
  bool resizable_;
  bool shown_ = false;            // show() was called and no hide() since
  bool everShown_ = false;        // show() was called at least once
  bool placed_ = false;           // moved to a place asked for
  bool viewable_ = false;         // mapped, as the last Map/UnmapNotify said
  bool focusWhenMapped_ = false;  // show() asked for the focus before the window was viewable
  bool lost_ = false;             // its display went away, or the window was destroyed
  bool destroyed_ = false;        // by another client: the id is no longer ours to destroy
  std::function<void()> onClose_;
  std::function<void(int, int)> onResize_;
};

void setTitle(X11Connection& x11, Window window, const std::string& title) {
  Atom utf8 = x11.atom("UTF8_STRING");
  auto bytes = reinterpret_cast<const unsigned char*>(title.data());
  for (Atom property : {x11.atom("_NET_WM_NAME"), Atom(XA_WM_NAME)})
    XChangeProperty(x11.display(), window, property, utf8, 8, PropModeReplace, bytes, int(title.size()));
}

void setIdentity(X11Connection& x11, Window window) {
  char name[] = "lm-plugin-host", className[] = "LmPluginHost";
  XClassHint classHint{name, className};
  XSetClassHint(x11.display(), window, &classHint);
  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint;
  wmHints.input = True;
  wmHints.initial_state = NormalState;
  XSetWMHints(x11.display(), window, &wmHints);
  Atom deleteWindow = x11.atom("WM_DELETE_WINDOW");
  XSetWMProtocols(x11.display(), window, &deleteWindow, 1);
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::create(const std::string& title, int width, int height, bool resizable,
                                                   std::function<void()> onClose,
                                                   std::function<void(int, int)> onResize) {
  LM_REQUIRE_MAIN_THREAD();
  X11Connection* x11 = X11Connection::get();
  if (!x11) return nullptr;
  Display* display = x11->display();
  XPoint corner = centredCorner(display, width, height);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask;  // keys come through the transport key's grab only
  Window window = XCreateWindow(display, x11->root(), corner.x, corner.y, unsigned(width), unsigned(height), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  setTitle(*x11, window, title);
  setIdentity(*x11, window);
  grabTransportKey(display, window);
  auto editorWindow = std::make_unique<X11EditorWindow>(*x11, window, width, height, resizable, std::move(onClose),
                                                        std::move(onResize));
  x11->flush();
  return editorWindow;
}

}  // namespace lm
