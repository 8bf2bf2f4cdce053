/*
 * Builds the desktop layout from the XRandR monitor list when the server offers RandR 1.5 or
 * later, else from the whole default screen. It keeps the primary monitor's rectangle, falling
 * back to the first one. It cuts each monitor down to the current desktop's _NET_WORKAREA
 * rectangle when that is published. placementReachable then tests a point against those usable
 * rectangles.
 */
#include "ui/x11_screens.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <optional>

#include "ui/x11_connection.h"

namespace lm {
namespace {

// The current desktop's work area, when the desktop publishes one.
std::optional<ScreenRect> workArea(Display* display) {
  std::vector<long> current = cardinalProperty(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
  // Desktop 0 is assumed when _NET_CURRENT_DESKTOP is unset.
  size_t desktop = current.empty() ? 0 : size_t(current[0]);
  std::vector<long> areas = cardinalProperty(display, DefaultRootWindow(display), "_NET_WORKAREA");
  // _NET_WORKAREA holds four values per desktop, so desktop 2 needs at least 12 values and reads
  // items 8 to 11.
  if (areas.size() < 4 * (desktop + 1)) return std::nullopt;
  const long* area = &areas[4 * desktop];
  return ScreenRect{int(area[0]), int(area[1]), int(area[2]), int(area[3])};
}

bool hasMonitorList(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Monitor lists need RandR 1.5, so a server reporting 1.4 falls back to the whole screen.
  return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

}  // namespace

ScreenRect ScreenRect::intersection(const ScreenRect& other) const {
  int left = std::max(x, other.x), top = std::max(y, other.y);
  int right = std::min(x + width, other.x + other.width), bottom = std::min(y + height, other.y + other.height);
  // Disjoint or merely touching rectangles give the all-zero rectangle, which contains no point.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

ScreenLayout screenLayout(Display* display) {
  std::vector<ScreenRect> monitors;
  size_t primary = 0;
  if (hasMonitorList(display)) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i) {
      // The primary index counts monitors pushed so far; with no flagged monitor it stays 0, the
      // first.
      if (info[i].primary) primary = monitors.size();
      monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    }
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    int screen = DefaultScreen(display);
    monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  }

  ScreenLayout layout{monitors[primary], {}};
  std::optional<ScreenRect> reserved = workArea(display);
  // Without a published work area, each monitor is usable whole.
  for (const ScreenRect& monitor : monitors) layout.usable.push_back(reserved ? monitor.intersection(*reserved) : monitor);
  return layout;
}

bool placementReachable(const ScreenLayout& layout, int rootX, int rootY) {
  return std::any_of(layout.usable.begin(), layout.usable.end(),
                     [&](const ScreenRect& area) { return area.contains(rootX + 40, rootY + 10); });
}

}  // namespace lm
