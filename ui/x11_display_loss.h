#pragma once
// Surviving the X server going away. Xlib ends the process when a connection breaks (its
// default I/O error handlers call exit), and a plugin host has many connections: its own and
// those each plugin editor opens for itself. Every connection opened in this process, through
// XOpenDisplay, which this layer takes over for the whole process, gets handlers that return
// instead: Xlib then marks the connection dead and its later calls do nothing. The process's
// own connection is told, so that it can close what lives on it (ui/x11_connection.h).

#include <X11/Xlib.h>

namespace lm {

// [the thread that uses display] onLost(display, context) runs, inside the Xlib call that found
// the connection broken, in place of the plain report every other connection gets.
void onDisplayLost(Display* display, XIOErrorExitHandler onLost, void* context);

}  // namespace lm
