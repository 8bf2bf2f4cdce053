#include "ui/x11_display_loss.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace lm {
namespace {

// Xlib calls this first when a connection breaks; its default ends the process before the
// connection's own exit handler is asked.
int reportIOError(Display*) { return 0; }

// The exit handler of a connection nobody in particular watches (a plugin's): the plugin's
// next calls on it do nothing, and its editor is closed with ours.
void reportLoss(Display* display, void*) {
  std::fprintf(stderr, "[x11] a connection to the X server %s was lost\n", DisplayString(display));
}

void keepAlive(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(reportIOError); });
  XSetIOErrorExitHandler(display, reportLoss, nullptr);
}

}  // namespace

void onDisplayLost(Display* display, XIOErrorExitHandler onLost, void* context) {
  XSetIOErrorExitHandler(display, onLost, context);
}

}  // namespace lm

// Every XOpenDisplay of the process, a plugin's included, comes here first: the executable's
// definition is found before the library's.
extern "C" Display* XOpenDisplay(_Xconst char* name) {
  using Open = Display* (*)(_Xconst char*);
  static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = open ? open(name) : nullptr;
  if (display) lm::keepAlive(display);
  return display;
}
