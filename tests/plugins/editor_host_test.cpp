// The editor host on a fake view and fake windows, no plugin and no display: when onClosed
// runs, where windows open, what a refusing view or a missing display leaves behind, the order
// in which view and window go, and the window's size rules. The host runs on the test's thread
// (the main thread); what it queues for the main thread waits in `mainThread` until the test
// runs it.
#include <gtest/gtest.h>

#include "plugins/editor_host.h"
#include "tests/support/held_posts.h"

namespace lm::test {
namespace {

// Everything the views and windows were asked, in order.
using Log = std::vector<std::string>;

std::string sizeText(EditorSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// A window's side of the test: what the host gave it, and where the user left it.
struct FakeWindowState {
  std::function<void()> onClose;
  std::function<void(int, int)> onResize;
  int x = 0;
  int y = 0;
  bool lost = false;
};

class FakeWindow final : public EditorWindow {
 public:
  FakeWindow(Log& log, std::shared_ptr<FakeWindowState> state) : log_(log), state_(std::move(state)) {}
  ~FakeWindow() override { log_.push_back("window destroyed"); }
  void* parentHandle() override { return this; }
  void show() override { log_.push_back("show"); }
  void hide() override { log_.push_back("hide"); }
  void resize(int width, int height) override { log_.push_back("window " + sizeText({width, height})); }
  bool topLeft(int& x, int& y) override {
    if (state_->lost) return false;
    x = state_->x;
    y = state_->y;
    return true;
  }
  void moveTopLeft(int x, int y) override {
    log_.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    state_->x = x;
    state_->y = y;
  }
  bool lost() const override { return state_->lost; }

 private:
  Log& log_;
  std::shared_ptr<FakeWindowState> state_;
};

// What the plugin's views are like, and the test's handles on them.
struct FakePlugin {
  bool hasView = true;
  EditorSize size{300, 200};
  bool resizable = false;
  int step = 1;  // a resizable view takes sizes rounded down to this step
  bool refusesAttach = false;
  bool display = true;     // windows can be made
  bool viewAtHand = true;  // else a view request waits for deliver()

  Log log;
  std::vector<std::shared_ptr<FakeWindowState>> windows;  // every window made, in order
  std::function<void(EditorSize)> askForSize;             // the attached view asks its window to follow
  std::function<void(EditorViewSource::MakeView)> pendingDelivery;

  // The plugin answers the pending view request.
  void deliver();
};

class FakeView final : public EditorView {
 public:
  explicit FakeView(FakePlugin& plugin) : plugin_(plugin), size_(plugin.size) {}
  ~FakeView() override { plugin_.log.push_back("view released"); }
  EditorSize size() override { return size_; }
  bool canResize() override { return plugin_.resizable; }
  bool constrain(EditorSize& size) override {
    size = {size.width / plugin_.step * plugin_.step, size.height / plugin_.step * plugin_.step};
    return true;
  }
  void resize(EditorSize size) override {
    plugin_.log.push_back("view " + sizeText(size));
    size_ = size;
  }
  std::unique_ptr<EditorWindow> makeWindow(const std::string& title, EditorSize size, bool resizable,
                                           std::function<void()> onClose,
                                           std::function<void(int, int)> onResize) override {
    if (!plugin_.display) return nullptr;
    plugin_.log.push_back("window \"" + title + "\" " + sizeText(size) + (resizable ? " resizable" : " fixed"));
    auto state = std::make_shared<FakeWindowState>();
    state->onClose = std::move(onClose);
    state->onResize = std::move(onResize);
    plugin_.windows.push_back(state);
    return std::make_unique<FakeWindow>(plugin_.log, state);
  }
  bool attach(EditorWindow&, std::function<void(EditorSize)> resizeWindow) override {
    plugin_.log.push_back("attach");
    if (plugin_.refusesAttach) return false;
    plugin_.askForSize = std::move(resizeWindow);
    return true;
  }
  void detach() override {
    plugin_.log.push_back("detach");
    plugin_.askForSize = nullptr;
  }

 private:
  FakePlugin& plugin_;
  EditorSize size_;
};

class FakeViews final : public EditorViewSource {
 public:
  explicit FakeViews(FakePlugin& plugin) : plugin_(plugin) {}
  void requestView(std::function<void(MakeView)> deliver) override {
    plugin_.log.push_back("request");
    if (plugin_.viewAtHand) {
      deliver(makeView(plugin_));
    } else {
      plugin_.pendingDelivery = std::move(deliver);
    }
  }
  static MakeView makeView(FakePlugin& plugin) {
    return [&plugin]() -> std::unique_ptr<EditorView> {
      return plugin.hasView ? std::make_unique<FakeView>(plugin) : nullptr;
    };
  }

 private:
  FakePlugin& plugin_;
};

void FakePlugin::deliver() {
  auto delivery = std::move(pendingDelivery);
  pendingDelivery = nullptr;
  delivery(FakeViews::makeView(*this));
}

class EditorHostTest : public testing::Test {
 protected:
  // The application asks for the editor and the main thread takes the request.
  void open(const std::string& title = "Fake on Bass") {
    editor->openEditor(title, [this] { ++closedCalls; });
    mainThread.run();
  }
  FakeWindowState& window() { return *plugin.windows.back(); }
  // The log from here on.
  Log logSince(size_t mark) const { return Log(plugin.log.begin() + long(mark), plugin.log.end()); }

  FakePlugin plugin;
  HeldPosts mainThread;
  int closedCalls = 0;
  std::unique_ptr<EditorHost> editor = std::make_unique<EditorHost>(
      std::make_unique<FakeViews>(plugin), EditorHost::Config{"fake", "Fake Plugin", {200, 120}, mainThread.post()});
};

TEST_F(EditorHostTest, AnEditorOpensHiddenPlacedAttachedAndThenShown) {
  open("Fake on Bass");
  EXPECT_EQ(plugin.log, (Log{"request", "window \"Fake on Bass\" 300x200 fixed", "attach", "show"}));
  int x = -1, y = -1;
  EXPECT_TRUE(editor->editorTopLeft(x, y));
}

TEST_F(EditorHostTest, TheClosedCallbackRunsOnceForEachCloseByTheUserAndNeverAfterTheOwnerClosed) {
  open();
  window().onClose();  // the window hid itself
  EXPECT_EQ(closedCalls, 1);
  const size_t mark = plugin.log.size();
  open();
  EXPECT_EQ(logSince(mark), Log{"show"}) << "the same window and view are shown again";
  window().onClose();
  EXPECT_EQ(closedCalls, 2);

  editor->closeEditor();
  EXPECT_EQ(closedCalls, 2);
  open();
  editor.reset();
  EXPECT_EQ(closedCalls, 2) << "destroying the host reports nothing";
  EXPECT_EQ(plugin.log.back(), "window destroyed");
}

TEST_F(EditorHostTest, APositionSetBeforeOpeningPlacesTheWindowAndTheUsersPlaceIsKeptForTheNext) {
  int x = 0, y = 0;
  EXPECT_FALSE(editor->editorTopLeft(x, y)) << "no window";
  editor->setEditorTopLeft(30, 40);
  open();
  EXPECT_EQ(plugin.log, (Log{"request", "window \"Fake on Bass\" 300x200 fixed", "move 30,40", "attach", "show"}));
  ASSERT_TRUE(editor->editorTopLeft(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(30, 40));

  window().x = 640;  // the user drags it
  window().y = 420;
  editor->closeEditor();
  EXPECT_FALSE(editor->editorTopLeft(x, y));
  const size_t mark = plugin.log.size();
  open();
  EXPECT_EQ(logSince(mark)[2], "move 640,420");
}

TEST_F(EditorHostTest, AnEditorThatCannotBeShownReportsClosedOnceSaysWhyAndLeavesNothing) {
  struct Case {
    const char* what;
    bool hasView, display, refusesAttach;
    std::string message;
    Log log;
  };
  const std::vector<Case> cases = {
      {"no view (the format says why)", false, true, false, "", {"request"}},
      {"no display", true, false, false, "[fake] no display to open Fake Plugin's window on\n",
       {"request", "view released"}},
      {"a view that refuses to attach", true, true, true, "[fake] Fake Plugin refused to attach its editor\n",
       {"request", "window \"Fake on Bass\" 300x200 fixed", "attach", "window destroyed", "view released"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin.hasView = c.hasView;
    plugin.display = c.display;
    plugin.refusesAttach = c.refusesAttach;
    plugin.log.clear();
    closedCalls = 0;
    testing::internal::CaptureStderr();
    open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(plugin.log, c.log);
    int x = 0, y = 0;
    EXPECT_FALSE(editor->editorTopLeft(x, y)) << "no window is left";
  }
  plugin.hasView = plugin.display = true;
  plugin.refusesAttach = false;
  open();
  EXPECT_EQ(plugin.log.back(), "show") << "the next opening starts afresh";
}

TEST_F(EditorHostTest, TheViewIsDetachedBeforeItsWindowGoes) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int closedCalls;
  };
  const std::vector<Case> cases = {
      {"closeEditor", [this] { editor->closeEditor(); }, 0},
      {"the window lost with its display",
       [this] {
         window().lost = true;
         window().onClose();
       },
       1},
      {"the host destroyed", [this] { editor.reset(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    closedCalls = 0;
    const size_t mark = plugin.log.size();
    c.end();
    EXPECT_EQ(logSince(mark), (Log{"detach", "view released", "window destroyed"}));
    EXPECT_EQ(closedCalls, c.closedCalls);
  }
}

// A format making its plugin anew: the old view goes before the old plugin, and only a window
// the user could see (or one on its way) comes back, where it was, under its title.
TEST_F(EditorHostTest, AViewSuspendedForANewPluginComesBackOnlyWhereItWasOnShow) {
  struct Case {
    const char* name;
    std::function<void()> before;
    Log resumed;  // what resumeView does
  };
  const Log shownWhereItWas{"request", "window \"Fake on Keys\" 300x200 fixed", "move 640,420", "attach", "show"};
  const Log shown{"request", "window \"Fake on Keys\" 300x200 fixed", "attach", "show"};
  const Case cases[] = {
      {"never opened", [] {}, {}},
      {"on show", [this] { open("Fake on Keys"); }, shownWhereItWas},
      {"hidden by the user",
       [this] {
         open("Fake on Keys");
         window().onClose();
       },
       {}},
      {"closed by the owner",
       [this] {
         open("Fake on Keys");
         editor->closeEditor();
       },
       {}},
      {"on its way",
       [this] {
         plugin.viewAtHand = false;
         open("Fake on Keys");
       },
       shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin = FakePlugin{};
    editor = std::make_unique<EditorHost>(std::make_unique<FakeViews>(plugin),
                                          EditorHost::Config{"fake", "Fake Plugin", {200, 120}, mainThread.post()});
    closedCalls = 0;
    c.before();
    plugin.viewAtHand = true;
    if (!plugin.windows.empty()) {
      window().x = 640;  // the user moved it
      window().y = 420;
    }
    editor->suspendView();
    EXPECT_EQ(plugin.askForSize, nullptr) << "the old view is detached";
    const size_t mark = plugin.log.size();
    editor->resumeView();
    EXPECT_EQ(logSince(mark), c.resumed);
    if (plugin.pendingDelivery) plugin.deliver();  // a view asked for before the suspension comes late
    mainThread.run();
    EXPECT_EQ(logSince(mark), c.resumed) << "and is dropped";
    EXPECT_EQ(closedCalls, std::string(c.name) == "hidden by the user" ? 1 : 0) << "the client is told nothing";
  }
}

TEST_F(EditorHostTest, AfterItsDisplayWentAwayTheNextOpeningBuildsViewAndWindowAnew) {
  open();
  window().lost = true;
  window().onClose();
  const size_t mark = plugin.log.size();
  open();
  EXPECT_EQ(logSince(mark), (Log{"request", "window \"Fake on Bass\" 300x200 fixed", "attach", "show"}));
}

// Requests that fail at once (a plugin without an editor) queued faster than the main thread
// takes them: each ends with its own callback, not only the last one.
TEST_F(EditorHostTest, RequestsThatFailAtOnceEachEndWithTheirOwnCallback) {
  plugin.hasView = false;
  int first = 0, second = 0;
  editor->openEditor("One", [&] { ++first; });
  editor->openEditor("Two", [&] { ++second; });
  mainThread.run();
  EXPECT_EQ(std::make_pair(first, second), std::make_pair(1, 1));
}

TEST_F(EditorHostTest, AViewOnItsWayIsAskedForOnceAndDroppedAfterCloseEditorOrTheHostsEnd) {
  plugin.viewAtHand = false;
  open();
  open();
  EXPECT_EQ(plugin.log, Log{"request"}) << "asked for once";
  plugin.deliver();
  EXPECT_TRUE(plugin.windows.empty()) << "shown on the main thread";
  mainThread.run();
  EXPECT_EQ(plugin.windows.size(), 1u);

  editor->closeEditor();
  open();
  editor->closeEditor();
  plugin.deliver();
  mainThread.run();
  EXPECT_EQ(plugin.windows.size(), 1u) << "a view asked for before closeEditor opens nothing";

  open();
  plugin.deliver();
  editor.reset();
  mainThread.run();
  EXPECT_EQ(plugin.windows.size(), 1u) << "nor one delivered to a host that is gone";
  EXPECT_EQ(closedCalls, 0);
}

TEST_F(EditorHostTest, TheWindowIsNeverSmallerThanTheMinimumAndFollowsTheViewsOwnResize) {
  plugin.size = {100, 50};
  open();
  EXPECT_EQ(plugin.log[1], "window \"Fake on Bass\" 200x120 fixed");
  plugin.askForSize({640, 100});
  plugin.askForSize({150, 480});
  EXPECT_EQ(logSince(plugin.log.size() - 2), (Log{"window 640x120", "window 200x480"}));
}

TEST_F(EditorHostTest, AUsersResizeIsUndoneForAFixedViewAndConstrainedForAResizableOne) {
  struct Case {
    const char* what;
    bool resizable;
    EditorSize given;
    Log log;
  };
  const std::vector<Case> cases = {
      {"fixed", false, {500, 300}, {"window 300x200"}},
      {"fixed, at its size already", false, {300, 200}, {}},
      {"resizable, taken as it is", true, {400, 250}, {"view 400x250"}},
      {"resizable, constrained", true, {333, 277}, {"window 330x270", "view 330x270"}},
  };
  plugin.step = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin.resizable = c.resizable;
    const size_t opening = plugin.log.size();
    open();
    EXPECT_EQ(logSince(opening)[1],
              std::string("window \"Fake on Bass\" 300x200 ") + (c.resizable ? "resizable" : "fixed"));
    const size_t mark = plugin.log.size();
    window().onResize(c.given.width, c.given.height);
    EXPECT_EQ(logSince(mark), c.log);
    editor->closeEditor();
  }
}

}  // namespace
}  // namespace lm::test
