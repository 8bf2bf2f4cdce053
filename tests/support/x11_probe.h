#pragma once
// The tests' own X client: finds the windows a host made, reads their state and pixels, and
// acts as the user (and the absent window manager) would: closes windows, moves the pointer,
// drags and presses keys through XTest.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace lm::test {

struct WindowBox {
  int x = 0;  // root coordinates
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowBox&) const = default;
};

class X11Probe {
 public:
  explicit X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window may go away between finding it and asking about it; that is no test failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~X11Probe() {
    if (display_) XCloseDisplay(display_);
  }
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  std::string title(Window window) const {
    std::string text;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data)
      text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
  }

  // WM_NAME, as XStoreName sets it (plugins name their own windows so).
  std::string storedName(Window window) const {
    char* name = nullptr;
    std::string text = XFetchName(display_, window, &name) && name ? name : "";
    if (name) XFree(name);
    return text;
  }

  std::vector<Window> children(Window parent) const {
    Window rootReturn, parentReturn, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, parent, &rootReturn, &parentReturn, &list, &count) && list)
      result.assign(list, list + count);
    if (list) XFree(list);
    return result;
  }

  std::vector<Window> topLevelsTitled(const std::string& wanted) const {
    std::vector<Window> found;
    for (Window window : children(root()))
      if (title(window) == wanted) found.push_back(window);
    return found;
  }

  // The one top-level window with that title, or None.
  Window windowTitled(const std::string& wanted) const {
    std::vector<Window> found = topLevelsTitled(wanted);
    return found.size() == 1 ? found[0] : None;
  }

  // Every window on the server, at any depth.
  size_t windowCount() const {
    size_t count = 0;
    std::vector<Window> pending{root()};
    while (!pending.empty()) {
      std::vector<Window> below = children(pending.back());
      pending.pop_back();
      count += below.size();
      pending.insert(pending.end(), below.begin(), below.end());
    }
    return count;
  }

  bool viewable(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  WindowBox box(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  XSizeHints normalHints(Window window) const {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display_, window, &hints, &supplied);
    return hints;
  }

  std::vector<Atom> atoms(Window window, const char* property) const {
    std::vector<Atom> result;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(property), 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      const long* items = reinterpret_cast<const long*>(data);
      result.assign(items, items + count);
    }
    if (data) XFree(data);
    return result;
  }

  Window focus() const {
    Window focused = None;
    int revert;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
  }

  // How many different colours the window shows (its children included), counting up to 16.
  size_t colourCount(Window window) const {
    WindowBox size = box(window);
    if (!viewable(window) || size.width == 0) return 0;
    XImage* image = XGetImage(display_, window, 0, 0, unsigned(size.width), unsigned(size.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < size.height && colours.size() < 16; y += 3)
      for (int x = 0; x < size.width && colours.size() < 16; x += 3) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size();
  }

  // The pixels of a part of the window (its children included), row by row.
  std::vector<unsigned long> pixels(Window window, int x, int y, int width, int height) const {
    std::vector<unsigned long> result;
    XImage* image = XGetImage(display_, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return result;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) result.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return result;
  }

  // What a window manager sends when the user clicks the close button.
  void closeAsTheUserWould(Window window) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = atom("WM_PROTOCOLS");
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &message);
    XSync(display_, False);
  }

  // Where a window manager puts a window the user dragged.
  void moveTo(Window window, int x, int y) {
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
  }

  void movePointerInto(Window window) {
    WindowBox where = box(window);
    XTestFakeMotionEvent(display_, -1, where.x + where.width / 2, where.y + where.height / 2, CurrentTime);
    XSync(display_, False);
  }

  // Drags upwards from (x, y) in the window with the first button held, as the user turns a knob.
  void dragUp(Window window, int x, int y, int distance) {
    WindowBox at = box(window);
    XTestFakeMotionEvent(display_, -1, at.x + x, at.y + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    for (int step = 5; step <= distance; step += 5) {
      XTestFakeMotionEvent(display_, -1, at.x + x, at.y + y - step, CurrentTime);
      XSync(display_, False);
    }
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Presses and releases `key` with the `held` keys down around it.
  void type(KeySym key, const std::vector<KeySym>& held = {}) {
    for (KeySym modifier : held) press(modifier, true);
    press(key, true);
    press(key, false);
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) press(*modifier, false);
    XSync(display_, False);
  }

  void press(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

}  // namespace lm::test
