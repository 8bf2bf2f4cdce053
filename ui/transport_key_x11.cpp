#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <memory>

#include "ui/main_thread.h"
#include "ui/transport_key.h"
#include "ui/x11_transport_key.h"

namespace lm {
namespace {

// Main thread only.
std::shared_ptr<std::function<void()>> gOnToggle;  // set once
bool gSpaceDown = false;                          // a press came and its release not yet
Time gLastPress = 0;                              // of the space bar, a repeat's included

constexpr unsigned kHeldModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;  // Alt/Meta, Super

// The modifier bit Num Lock sets in this keyboard map (Mod2 in the usual one).
unsigned numLockMask(Display* display) {
  unsigned mask = 0;
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  for (int modifier = 0; modifier < 8 && numLock; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// How long after a press (or a repeat) the next repeat of a held key can come at the latest:
// the keyboard's repeat delay, and some slack.
Time repeatWindow(Display* display) {
  unsigned delay = 660, interval = 40;
  XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
  return delay + 250;
}

}  // namespace

void setTransportKeyHandler(std::function<void()> onToggle) {
  auto handler = std::make_shared<std::function<void()>>(std::move(onToggle));
  postToUi([handler] {
    if (!gOnToggle) gOnToggle = handler;
  });
}

void grabTransportKey(Display* display, Window window) {
  LM_REQUIRE_MAIN_THREAD();
  if (!gOnToggle) return;
  // The repeats of a held key then come as presses alone, without a release before each.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  KeyCode space = XKeysymToKeycode(display, XK_space);
  unsigned numLock = numLockMask(display);
  // A passive grab matches its exact modifier state, so each lock combination is grabbed.
  for (unsigned locks : {0u, unsigned(LockMask), numLock, LockMask | numLock})
    XGrabKey(display, space, locks, window, False, GrabModeAsync, GrabModeAsync);
}

void takeTransportKey(Display* display, const XKeyEvent& event) {
  LM_REQUIRE_MAIN_THREAD();
  bool bareSpace = XkbKeycodeToKeysym(display, KeyCode(event.keycode), 0, 0) == XK_space &&
                   (event.state & kHeldModifiers) == 0;
  if (!bareSpace || !gOnToggle) return;
  if (event.type == KeyRelease) {
    gSpaceDown = false;
    return;
  }
  // A release can be missed (the window went away while the key was held); a press long
  // after the last one is then a new press all the same.
  bool repeat = gSpaceDown && event.time - gLastPress <= repeatWindow(display);
  gSpaceDown = true;
  gLastPress = event.time;
  if (!repeat) (*gOnToggle)();
}

}  // namespace lm
