#pragma once
// The editor windows' side of the transport key (ui/transport_key.h) on X11.

#include <X11/Xlib.h>

namespace lm {

// [main thread] Grabs the bare space bar on an editor's top-level window, once a handler is
// installed.
void grabTransportKey(Display* display, Window window);

// [main thread] A key event that grab delivered to the top-level window: a fresh press is
// reported; an auto-repeat (a release followed at once by a press with the same time stamp)
// is swallowed, its press taken off the queue here.
void takeTransportKey(Display* display, const XKeyEvent& event);

}  // namespace lm
