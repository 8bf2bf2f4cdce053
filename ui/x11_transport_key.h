#pragma once
// The editor windows' side of the transport key (ui/transport_key.h) on X11.

#include <X11/Xlib.h>

namespace lm {

// [main thread] Grabs the bare space bar on an editor's top-level window, once a handler is
// installed, and asks the connection to deliver auto-repeats without releases between.
void grabTransportKey(Display* display, Window window);

// [main thread] A key event that grab delivered to the top-level window: a fresh press is
// reported, its auto-repeats (presses without a release between) are swallowed.
void takeTransportKey(Display* display, const XKeyEvent& event);

}  // namespace lm
