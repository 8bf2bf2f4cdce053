#pragma once
// Where editor windows may go on an X11 desktop: the monitors (XRandR), the primary one whose
// top-left corner is the origin of the positions the application stores, and the part of each
// monitor a desktop leaves to windows (minus its panels, _NET_WORKAREA, where it publishes it).

#include <X11/Xlib.h>

#include <vector>

namespace lm {

// A rectangle in root-window coordinates.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  ScreenRect intersection(const ScreenRect& other) const;
};

struct ScreenLayout {
  ScreenRect primary;              // the primary monitor, else the first, else the whole screen
  std::vector<ScreenRect> usable;  // one per monitor, without what the desktop reserves
};

// [main thread] The layout now (monitors can come and go, so it is asked afresh each time).
ScreenLayout screenLayout(Display* display);

// [any thread] Whether a window may be put with its top-left corner at (rootX, rootY): the
// point 40 to the right and 10 below, inside its title bar, must lie in a usable area, so a
// place saved on a monitor that is gone does not put the window out of reach.
bool placementReachable(const ScreenLayout& layout, int rootX, int rootY);

}  // namespace lm
