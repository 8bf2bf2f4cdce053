#pragma once
// The process's own connection to the X server, shared by every editor window. It is opened
// on first use and then kept; the main loop serves its events (a descriptor watch) and hands
// each to the window it names. Plugins open connections of their own; this one is only the
// host's. When the X server goes away, every window on the connection is told it is lost, and
// the next get() opens a new connection. Every function here is [main thread].

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <vector>

#include "ui/main_thread.h"

namespace lm {

class X11Connection {
 public:
  // The connection, opened now if it is not yet; null when there is no display (no DISPLAY,
  // or the server cannot be reached). A failed attempt is retried on the next call.
  static X11Connection* get();

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Events for `window` go to onEvent until forget(window); onLost runs instead, once, when the
  // connection breaks (from the main loop, never inside another window operation).
  void listen(Window window, std::function<void(XEvent&)> onEvent, std::function<void()> onLost);
  void forget(Window window);

  // Sends what is buffered and serves events that an earlier call read into Xlib's queue
  // (those no longer make the descriptor readable). Called after every window operation.
  void flush();

 private:
  struct Listener {
    std::function<void(XEvent&)> onEvent;
    std::function<void()> onLost;
  };

  explicit X11Connection(Display* display);
  void serveEvents();
  // Called by Xlib when the connection breaks; the windows are told from the main loop.
  static void onBroken(Display* display, void* self);
  void tellTheWindows();

  Display* display_;
  WatchId watch_;
  std::map<Window, Listener> listeners_;
  bool servePosted_ = false;  // a serveEvents is queued on the main loop
  bool lost_ = false;         // the X server is gone; Xlib calls on display_ do nothing
};

// [main thread] A CARDINAL list property of a window (Xlib hands 32-bit items as longs); empty
// when nobody set it.
std::vector<long> cardinalProperty(Display* display, Window window, const char* name);

}  // namespace lm
