#include "ui/x11_connection.h"

#include <X11/Xatom.h>

#include <cstdio>

#include "ui/main_thread.h"
#include "ui/x11_display_loss.h"

namespace lm {
namespace {

Display* gDisplay = nullptr;
XErrorHandler gPreviousErrorHandler = nullptr;

// Xlib's handler is process-wide and its default ends the process. An error on the host's own
// connection (a request about a window that went away meanwhile) is reported and survived;
// errors on the plugins' connections go to the handler a plugin put in before, and are
// reported and survived too where that was Xlib's default: a plugin's view goes with an editor
// window that another client destroyed, and its next request about it fails.
int onXError(Display* display, XErrorEvent* error) {
  if (display != gDisplay && gPreviousErrorHandler) return gPreviousErrorHandler(display, error);
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "[x11] %s (request %d.%d)\n", text, error->request_code, error->minor_code);
  return 0;
}

// Xlib's default handler: setting none puts it in, and the next setting returns it.
XErrorHandler xlibDefaultHandler() {
  XErrorHandler current = XSetErrorHandler(nullptr);
  XErrorHandler fallback = XSetErrorHandler(current);
  return fallback;
}

}  // namespace

X11Connection* X11Connection::get() {
  LM_REQUIRE_MAIN_THREAD();
  static X11Connection* connection = nullptr;
  if (connection && !connection->lost_) return connection;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // Kept for the life of the process, a lost one too: windows that were on it may still
  // refer to it.
  connection = new X11Connection(display);
  return connection;
}

X11Connection::X11Connection(Display* display) : display_(display) {
  gDisplay = display;
  static const XErrorHandler xlibDefault = xlibDefaultHandler();
  XErrorHandler previous = XSetErrorHandler(onXError);
  if (previous != onXError) gPreviousErrorHandler = previous == xlibDefault ? nullptr : previous;
  onDisplayLost(display, onBroken, this);
  watch_ = watchFd(ConnectionNumber(display), [this] { serveEvents(); });
}

void X11Connection::onBroken(Display* display, void* self) {
  auto* connection = static_cast<X11Connection*>(self);
  if (connection->lost_) return;
  connection->lost_ = true;
  std::fprintf(stderr, "[x11] lost the connection to the X server %s: closing every editor\n",
               DisplayString(display));
  postToUi([connection] { connection->tellTheWindows(); });
}

void X11Connection::tellTheWindows() {
  unwatchFd(watch_);
  std::map<Window, Listener> listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& [window, listener] : listeners)
    if (listener.onLost) listener.onLost();
}

void X11Connection::listen(Window window, std::function<void(XEvent&)> onEvent, std::function<void()> onLost) {
  LM_REQUIRE_MAIN_THREAD();
  listeners_[window] = Listener{std::move(onEvent), std::move(onLost)};
}

void X11Connection::forget(Window window) {
  LM_REQUIRE_MAIN_THREAD();
  listeners_.erase(window);
}

void X11Connection::flush() {
  LM_REQUIRE_MAIN_THREAD();
  XFlush(display_);
  if (servePosted_ || XEventsQueued(display_, QueuedAlready) == 0) return;
  servePosted_ = true;
  postToUi([this] {
    servePosted_ = false;
    serveEvents();
  });
}

void X11Connection::serveEvents() {
  while (!lost_ && XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    auto it = listeners_.find(event.xany.window);
    if (it == listeners_.end()) continue;
    auto onEvent = it->second.onEvent;  // a listener may forget itself
    onEvent(event);
  }
}

std::vector<long> cardinalProperty(Display* display, Window window, const char* name) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return {};  // no such atom: nobody ever set the property
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace lm
