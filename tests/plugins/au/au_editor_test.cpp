// The Audio Unit editor window: sized from the view (with fallbacks), fixed in size but
// following the view's frame, placed where the application last put it, only hidden when the
// user closes it, and asked of the unit once per request. The editor's host runs on the test's
// thread (the main thread); what it queues for the main thread waits in `mainThread` until the
// test runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "plugins/au/au_editor.h"
#include "tests/plugins/au/fake_au_platform.h"
#include "tests/support/eventually.h"
#include "tests/support/held_posts.h"
#include "ui/main_thread.h"

namespace lm::test {
namespace {

class AUEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.view = view;
    view->preferred = {600, 400};
  }

  // The application asks for the editor and the main thread takes the request.
  void open(const std::string& title = "Fake Effect") {
    editor->openEditor(title, [this] { ++closedCalls; });
    mainThread.run();
  }
  // The unit delivers its view and the main thread shows it.
  void deliverView() {
    model.deliverView();
    mainThread.run();
  }
  FakeWindowModel& window() { return *platform.windows.back(); }
  int requests() const { return int(std::count(model.log.begin(), model.log.end(), "requestView")); }

  FakeAUPlatform platform;
  FakeUnitModel model;
  std::shared_ptr<FakeViewModel> view = std::make_shared<FakeViewModel>();
  std::unique_ptr<AUUnit> unit = makeFakeUnit(model);
  HeldPosts mainThread;
  std::unique_ptr<EditorHost> editor = makeAUEditorHost(platform, *unit, mainThread.post());
  int closedCalls = 0;
};

TEST_F(AUEditorTest, AFixedSizeWindowOpensAroundTheViewWhenItArrives) {
  open("Delay on Drums");
  EXPECT_TRUE(platform.windows.empty()) << "nothing is shown before the view arrives";
  deliverView();
  ASSERT_EQ(platform.windows.size(), 1u);
  EXPECT_EQ(window().title, "Delay on Drums");
  EXPECT_EQ(window().width, 600);
  EXPECT_EQ(window().height, 400);
  EXPECT_FALSE(window().resizable);
  EXPECT_TRUE(window().visible);
  EXPECT_FALSE(window().placed) << "centred without a remembered position";
  int x = -1, y = -1;
  EXPECT_TRUE(editor->editorTopLeft(x, y));
}

TEST_F(AUEditorTest, TheSizeFallsBackToTheViewsFrameThenTo480By320) {
  struct Case {
    const char* what;
    AUView::Size preferred, frame;
    AUView::Size chosen;  // the view is given this frame; the window the nearest whole size
    int width, height;
  };
  const std::vector<Case> cases = {
      {"the preferred size", {640.4, 359.6}, {10, 10}, {640.4, 359.6}, 640, 360},
      {"no preferred width: the frame", {0, 300}, {320, 240}, {320, 240}, 320, 240},
      {"a preferred height below a point: the frame", {500, 0.5}, {320, 240}, {320, 240}, 320, 240},
      {"neither", {0, 0}, {0, 0}, {480, 320}, 480, 320},
      {"a frame without height", {0, 0}, {300, 0}, {480, 320}, 480, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view->preferred = c.preferred;
    view->frame = c.frame;
    editor->closeEditor();
    open();
    deliverView();
    EXPECT_EQ(window().width, c.width);
    EXPECT_EQ(window().height, c.height);
    EXPECT_EQ(view->frame.width, c.chosen.width);
    EXPECT_EQ(view->frame.height, c.chosen.height);
  }
}

TEST_F(AUEditorTest, TheWindowFollowsTheViewsFrameByHalfAPointOrMore) {
  open();
  deliverView();
  view->changeFrame({600.3, 400.4});
  EXPECT_TRUE(window().log == std::vector<std::string>{"show"}) << "less than half a point";
  view->changeFrame({700, 450});
  // The window's resize moves the view's frame again, which must not start another resize.
  EXPECT_EQ(window().log, (std::vector<std::string>{"show", "resize 700x450"}));
  view->changeFrame({700, 449.5});
  EXPECT_EQ(window().log.back(), "resize 700x450") << "half a point counts";
  EXPECT_EQ(window().log.size(), 3u);
}

TEST_F(AUEditorTest, OpeningAgainBeforeTheViewArrivesAsksForItOnce) {
  open();
  open();
  EXPECT_EQ(requests(), 1);
  deliverView();
  EXPECT_EQ(platform.windows.size(), 1u);
}

TEST_F(AUEditorTest, TheUsersCloseHidesTheWindowAndTellsTheOwnerAndOpeningShowsItAgain) {
  open();
  deliverView();
  window().closeByUser();
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(window().destroyed);
  EXPECT_EQ(closedCalls, 1);
  open();
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(platform.windows.size(), 1u) << "the same window";
  EXPECT_EQ(requests(), 1);
  window().closeByUser();
  EXPECT_EQ(closedCalls, 2);
}

TEST_F(AUEditorTest, ARememberedPositionPlacesTheFirstWindowAndMovesAnOpenOne) {
  int x = 0, y = 0;
  EXPECT_FALSE(editor->editorTopLeft(x, y)) << "no window";
  editor->setEditorTopLeft(100, 200);
  open();
  deliverView();
  EXPECT_EQ(window().log, (std::vector<std::string>{"move 100,200", "show"}));
  ASSERT_TRUE(editor->editorTopLeft(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 200));
  editor->setEditorTopLeft(-40, 30);
  EXPECT_EQ(window().log.back(), "move -40,30");
}

TEST_F(AUEditorTest, AUnitWithoutAViewGetsTheGenericEditor) {
  model.view = nullptr;
  open();
  deliverView();
  ASSERT_EQ(platform.windows.size(), 1u);
  EXPECT_EQ(window().width, 400);
  EXPECT_EQ(window().height, 300);
}

TEST_F(AUEditorTest, AnEditorThatCannotBeShownTellsTheOwnerAndSaysWhy) {
  struct Case {
    const char* what;
    bool hasView, hasGenericView, windowsAvailable;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no view and no generic editor", false, false, true, "[au] Fake Effect has no editor on this macOS version\n"},
      {"no window can be made", true, true, false, "[au] no display to open Fake Effect's window on\n"},
  };
  for (const Case& c : cases) {
    model.view = c.hasView ? view : nullptr;
    model.hasGenericView = c.hasGenericView;
    platform.windowsAvailable = c.windowsAvailable;
    closedCalls = 0;
    open();
    testing::internal::CaptureStderr();
    deliverView();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(closedCalls, 1) << c.what;
    EXPECT_TRUE(platform.windows.empty()) << c.what;
  }
}

TEST_F(AUEditorTest, CloseDestroysTheWindowSilentlyAndDropsAViewStillOnItsWay) {
  open();
  deliverView();
  editor->closeEditor();
  EXPECT_TRUE(window().destroyed);
  EXPECT_EQ(closedCalls, 0);
  EXPECT_FALSE(view->observer) << "the view is no longer observed";

  open();
  editor->closeEditor();
  deliverView();
  EXPECT_EQ(platform.windows.size(), 1u) << "a view requested before close() opens nothing";
  open();
  EXPECT_EQ(requests(), 3);
  deliverView();
  EXPECT_EQ(platform.windows.size(), 2u);
}

TEST_F(AUEditorTest, DestroyingTheEditorClosesItsWindowAndIgnoresLaterDeliveries) {
  open();
  deliverView();
  std::shared_ptr<FakeWindowModel> first = platform.windows.back();
  editor->closeEditor();
  open();
  model.deliverView();  // queued for the main thread
  editor.reset();
  mainThread.run();
  EXPECT_TRUE(first->destroyed);
  EXPECT_EQ(platform.windows.size(), 1u);
  EXPECT_EQ(closedCalls, 0);
}

// Through the instance, as the server drives it: requests from another thread, the window on
// the main thread running its loop, callbacks there too. Runs in a child whose main thread
// never leaves the loop.
[[noreturn]] void finish(bool passed, const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(passed ? 0 : 1);
}

void expect(bool condition, const std::string& what) {
  if (!condition) finish(false, what);
}

void driveEditorFromAnotherThread(FakeAUPlatform& platform, FakeUnitModel& model) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createAUPlugin(platform, kFakeUnitId, error);
  expect(instance != nullptr, error);
  PluginEditor& editor = *instance->editor();
  editor.setEditorTopLeft(30, 40);
  std::atomic<int> closed{0};
  std::atomic<bool> closedOnMainThread{true};
  auto onClosed = [&] {
    closedOnMainThread = closedOnMainThread && isUiThread();
    ++closed;
  };
  editor.openEditor("Fake", onClosed);
  auto onMain = [](auto fn) {
    decltype(fn()) result{};
    runOnUi([&] { result = fn(); });
    return result;
  };
  expect(eventually([&] { return onMain([&] { return bool(model.pendingViewRequest); }); }), "no view request");
  // The unit answers on a thread of its own.
  std::thread([&] { model.deliverView(); }).join();
  expect(eventually([&] { return onMain([&] { return platform.windows.size() == 1; }); }), "no window");
  int x = 0, y = 0;
  expect(editor.editorTopLeft(x, y) && x == 30 && y == 40, "not at the remembered position");
  runOnUi([&] { platform.windows[0]->closeByUser(); });
  expect(closed == 1 && closedOnMainThread, "the close was not reported once on the main thread");
  editor.closeEditor();
  expect(onMain([&] { return platform.windows[0]->destroyed; }), "closeEditor left the window");
  expect(!editor.editorTopLeft(x, y), "a closed editor still has a position");
  instance.reset();
  finish(closed == 1, "done");
}

// The child's main thread: the platform, the driving thread, and the loop.
[[noreturn]] void runEditorChild() {
  FakeAUPlatform platform;
  FakeUnitModel& model = platform.add(kFakeUnitId);
  model.view = std::make_shared<FakeViewModel>();
  model.view->preferred = {300, 200};
  std::thread(driveEditorFromAnotherThread, std::ref(platform), std::ref(model)).detach();
  runMainLoop();
}

TEST(AUEditorOnTheMainLoop, TheInstanceOpensAndClosesItsWindowOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runEditorChild(), testing::ExitedWithCode(0), "done");
}

}  // namespace
}  // namespace lm::test
