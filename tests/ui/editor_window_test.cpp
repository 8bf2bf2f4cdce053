// Editor windows on an X server of the test's own (Xvfb, no window manager): the main loop runs
// on the main thread, as in the server, and the tests drive the windows from another thread
// through runOnUi, watching them from outside with a client of their own.
#include <gtest/gtest.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/x11_probe.h"
#include "tests/support/xvfb.h"
#include "ui/editor_window.h"
#include "ui/main_thread.h"
#include "ui/x11_connection.h"
#include "ui/x11_screens.h"

namespace lm::test {
namespace {

// Waits until the X server has carried out every request the host's connection sent.
void syncHost() {
  runOnUi([] {
    XSync(X11Connection::get()->display(), False);
    X11Connection::get()->flush();  // serves what the round trip read
  });
}

// A window made on the main thread, with what its callbacks reported. Each operation returns
// once the X server has carried it out.
struct TestWindow {
  std::unique_ptr<EditorWindow> window;
  std::atomic<int> closes{0};
  std::atomic<int> resizes{0};
  std::atomic<int> lastWidth{0};
  std::atomic<int> lastHeight{0};

  TestWindow(const std::string& title, int width, int height, bool resizable) {
    runOnUi([&] {
      window = EditorWindow::create(
          title, width, height, resizable, [this] { ++closes; },
          [this](int w, int h) {
            lastWidth = w;
            lastHeight = h;
            ++resizes;
          });
    });
    syncHost();
  }
  ~TestWindow() {
    runOnUi([&] { window.reset(); });
  }

  void show() {
    runOnUi([&] { window->show(); });
    syncHost();
  }
  bool topLeft(int& x, int& y) {
    bool known = false;
    runOnUi([&] { known = window->topLeft(x, y); });
    return known;
  }
  void moveTopLeft(int x, int y) {
    runOnUi([&] { window->moveTopLeft(x, y); });
    syncHost();
  }
};

class EditorWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
    probe = std::make_unique<X11Probe>(XvfbEnvironment::server()->display());
  }

  std::pair<int, int> placeOf(TestWindow& window) {
    int x = -1, y = -1;
    EXPECT_TRUE(window.topLeft(x, y));
    return {x, y};
  }

  std::unique_ptr<X11Probe> probe;
};

TEST_F(EditorWindowTest, IsCreatedHiddenCentredWithItsTitleSizeAndCloseProtocol) {
  for (bool resizable : {false, true}) {
    SCOPED_TRACE(resizable ? "resizable" : "fixed");
    TestWindow made("LM Window Created", 300, 200, resizable);
    ASSERT_TRUE(made.window);
    Window window = probe->windowTitled("LM Window Created");
    ASSERT_NE(window, None);
    EXPECT_FALSE(probe->viewable(window));
    EXPECT_EQ(probe->box(window), (WindowBox{(Xvfb::kWidth - 300) / 2, (Xvfb::kHeight - 200) / 2, 300, 200}));
    XSizeHints hints = probe->normalHints(window);
    bool pinned = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == 300 &&
                  hints.max_width == 300 && hints.min_height == 200 && hints.max_height == 200;
    EXPECT_EQ(pinned, !resizable);
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(probe->display(), window, &protocols, &count));
    EXPECT_EQ(std::vector<Atom>(protocols, protocols + count), std::vector<Atom>{probe->atom("WM_DELETE_WINDOW")});
    XFree(protocols);
  }
}

TEST_F(EditorWindowTest, ShowMapsRaisesAndFocusesAboveOtherWindowsAndHideUnmaps) {
  TestWindow made("LM Window Shown", 300, 200, false);
  Window window = probe->windowTitled("LM Window Shown");
  made.show();
  EXPECT_TRUE(eventually([&] { return probe->viewable(window) && probe->focus() == window; }));
  EXPECT_EQ(probe->atoms(window, "_NET_WM_STATE"), std::vector<Atom>{probe->atom("_NET_WM_STATE_ABOVE")});
  EXPECT_EQ(probe->children(probe->root()).back(), window);  // on top of the stack
  runOnUi([&] { made.window->hide(); });
  EXPECT_TRUE(eventually([&] { return !probe->viewable(window); }));
  EXPECT_EQ(made.closes, 0);
}

TEST_F(EditorWindowTest, TheUsersCloseHidesTheWindowReportsOnceAndKeepsIt) {
  TestWindow made("LM Window Closed", 300, 200, true);
  Window window = probe->windowTitled("LM Window Closed");
  made.show();
  ASSERT_TRUE(eventually([&] { return probe->viewable(window); }));
  probe->closeAsTheUserWould(window);
  EXPECT_TRUE(eventually([&] { return made.closes == 1 && !probe->viewable(window); }));
  runOnUi([] {});  // whatever else the close caused on the main thread has run
  EXPECT_EQ(made.closes, 1);
  EXPECT_EQ(probe->windowTitled("LM Window Closed"), window);
  made.show();
  EXPECT_TRUE(eventually([&] { return probe->viewable(window); }));
}

TEST_F(EditorWindowTest, ResizeSetsTheContentSizeAndReportsItFixedOrNot) {
  for (bool resizable : {false, true}) {
    SCOPED_TRACE(resizable ? "resizable" : "fixed");
    TestWindow made("LM Window Resized", 300, 200, resizable);
    Window window = probe->windowTitled("LM Window Resized");
    made.show();
    runOnUi([&] { made.window->resize(420, 260); });
    EXPECT_TRUE(eventually([&] { return made.lastWidth == 420 && made.lastHeight == 260; }));
    EXPECT_EQ(made.resizes, 1);
    EXPECT_EQ(probe->box(window).width, 420);
    // A fixed window is pinned to its new size.
    EXPECT_EQ(probe->normalHints(window).max_width, resizable ? 0 : 420);
  }
}

// A view that learns its size only once attached resizes its window before it is first shown:
// the window opens centred at that size. One moved to a place, or shown before, keeps its corner.
TEST_F(EditorWindowTest, ASizeGivenBeforeTheFirstShowKeepsTheWindowCentred) {
  struct Case {
    const char* what;
    bool moved;
    bool shown;
  };
  for (const Case& c : {Case{"sized before shown", false, false}, Case{"moved first", true, false},
                        Case{"shown first", false, true}}) {
    SCOPED_TRACE(c.what);
    TestWindow made("LM Window Sized Early", 200, 120, false);
    Window window = probe->windowTitled("LM Window Sized Early");
    if (c.moved) made.moveTopLeft(100, 80);
    if (c.shown) made.show();
    const WindowBox before = probe->box(window);
    runOnUi([&] { made.window->resize(920, 345); });
    made.show();
    EXPECT_TRUE(eventually([&] { return probe->box(window).width == 920; }));
    const WindowBox centred{(Xvfb::kWidth - 920) / 2, (Xvfb::kHeight - 345) / 2, 920, 345};
    const WindowBox kept{before.x, before.y, 920, 345};
    EXPECT_EQ(probe->box(window), c.moved || c.shown ? kept : centred);
  }
}

TEST_F(EditorWindowTest, TheUsersResizeIsReported) {
  TestWindow made("LM Window User Resized", 300, 200, true);
  Window window = probe->windowTitled("LM Window User Resized");
  made.show();
  XResizeWindow(probe->display(), window, 512, 384);
  XSync(probe->display(), False);
  EXPECT_TRUE(eventually([&] { return made.lastWidth == 512 && made.lastHeight == 384; }));
}

// Places are measured from the primary monitor's corner, and a place whose title bar (the point
// 40 right and 10 down) is off every monitor leaves the window where it was.
TEST_F(EditorWindowTest, MoveTopLeftGoesOnlyWhereTheTitleBarStaysReachable) {
  TestWindow made("LM Window Moved", 300, 200, false);
  Window window = probe->windowTitled("LM Window Moved");
  made.show();
  struct Case {
    int x, y;
    bool moves;
  };
  const Case cases[] = {
      {100, 280, true},    {-5000, 100, false}, {1559, 10, true},  {1560, 10, false},
      {-40, 0, true},      {-41, 0, false},     {100, 989, true},  {100, 990, false},
      {100, -10, true},    {100, -11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    made.moveTopLeft(20, 30);
    ASSERT_EQ(placeOf(made), std::make_pair(20, 30));
    made.moveTopLeft(c.x, c.y);
    EXPECT_EQ(placeOf(made), c.moves ? std::make_pair(c.x, c.y) : std::make_pair(20, 30));
    // No window manager: the frame is the window.
    EXPECT_EQ(probe->box(window).x, c.moves ? c.x : 20);
  }
}

// The work area is the current desktop's: each desktop has four numbers in _NET_WORKAREA, and
// only the current one's panel counts.
TEST_F(EditorWindowTest, APanelTheDesktopReservesIsNoPlaceForTheTitleBar) {
  TestWindow made("LM Window Panel", 300, 200, false);
  made.show();
  Display* display = probe->display();
  Atom workArea = probe->atom("_NET_WORKAREA");
  Atom currentDesktop = probe->atom("_NET_CURRENT_DESKTOP");
  for (long current : {0L, 2L}) {
    SCOPED_TRACE("desktop " + std::to_string(current));
    std::vector<long> areas;
    for (long desktop = 0; desktop < 3; ++desktop) {
      long top = desktop == current ? 50 : 0;  // a 50-pixel panel at the top of the current one
      areas.insert(areas.end(), {0, top, Xvfb::kWidth, Xvfb::kHeight - top});
    }
    XChangeProperty(display, probe->root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(areas.data()), int(areas.size()));
    XChangeProperty(display, probe->root(), currentDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&current), 1);
    XSync(display, False);
    made.moveTopLeft(100, 100);
    made.moveTopLeft(200, 39);
    EXPECT_EQ(placeOf(made), std::make_pair(100, 100));
    made.moveTopLeft(200, 40);
    EXPECT_EQ(placeOf(made), std::make_pair(200, 40));
  }
  XDeleteProperty(display, probe->root(), workArea);
  XDeleteProperty(display, probe->root(), currentDesktop);
}

TEST_F(EditorWindowTest, PlacesCountFromThePrimaryMonitor) {
  TestWindow made("LM Window Monitors", 300, 200, false);
  Window window = probe->windowTitled("LM Window Monitors");
  made.show();
  Display* display = probe->display();
  // Two monitors side by side on the one screen; the right one is primary.
  auto addMonitor = [&](const char* name, int x, bool primary) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    monitor->name = probe->atom(name);
    monitor->x = x;
    monitor->width = Xvfb::kWidth / 2;
    monitor->height = Xvfb::kHeight;
    monitor->mwidth = 200;
    monitor->mheight = 250;
    monitor->primary = primary;
    XRRSetMonitor(display, probe->root(), monitor);
    XFree(monitor);
  };
  addMonitor("LM-LEFT", 0, false);
  addMonitor("LM-RIGHT", Xvfb::kWidth / 2, true);
  XSync(display, False);

  made.moveTopLeft(100, 50);
  EXPECT_EQ(placeOf(made), std::make_pair(100, 50));
  EXPECT_EQ(probe->box(window).x, Xvfb::kWidth / 2 + 100);
  made.moveTopLeft(-700, 50);  // on the left monitor
  EXPECT_EQ(placeOf(made), std::make_pair(-700, 50));
  EXPECT_EQ(probe->box(window).x, 100);

  XRRDeleteMonitor(display, probe->root(), probe->atom("LM-LEFT"));
  XRRDeleteMonitor(display, probe->root(), probe->atom("LM-RIGHT"));
  XSync(display, False);
}

TEST(ScreenLayout, ThePlacementProbeLiesInTheTitleBar) {
  ScreenLayout layout{{0, 0, 100, 100}, {{0, 0, 100, 100}, {200, 0, 100, 100}}};
  EXPECT_TRUE(placementReachable(layout, -40, -10));
  EXPECT_FALSE(placementReachable(layout, -41, -10));
  EXPECT_FALSE(placementReachable(layout, 60, 0));  // the probe falls between the monitors
  EXPECT_TRUE(placementReachable(layout, 160, 89));
  EXPECT_FALSE(placementReachable(layout, 160, 90));
  EXPECT_FALSE(placementReachable(ScreenLayout{}, 0, 0));
}

// Window operations are for the main thread; debug and sanitizer builds stop any other caller.
TEST_F(EditorWindowTest, WindowOperationsStopOffTheMainThread) {
#ifndef LM_THREAD_CHECKS
  GTEST_SKIP() << "thread checks are off in this build";
#else
  GTEST_FLAG_SET(death_test_style, "fast");  // the forked child is this (non-main) thread alone
  TestWindow made("LM Window Threads", 300, 200, false);
  EditorWindow* window = made.window.get();
  int x, y;
  EXPECT_DEATH(EditorWindow::create("x", 300, 200, false, nullptr, nullptr), "create: called off the main thread");
  EXPECT_DEATH(window->show(), "show: called off the main thread");
  EXPECT_DEATH(window->hide(), "hide: called off the main thread");
  EXPECT_DEATH(window->resize(1, 1), "resize: called off the main thread");
  EXPECT_DEATH(window->topLeft(x, y), "topLeft: called off the main thread");
  EXPECT_DEATH(window->moveTopLeft(1, 1), "moveTopLeft: called off the main thread");
  EXPECT_DEATH(made.window.reset(), "~X11EditorWindow: called off the main thread");
#endif
}

}  // namespace
}  // namespace lm::test
