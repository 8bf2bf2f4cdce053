// The ARA editor through the real server, on the tests' own X server: one editor at a time,
// chosen by source index and told the selection; the place the user leaves it remembered and
// reported before its closing.
#include <gtest/gtest.h>

#include "tests/ara/ara_host.h"
#include "tests/support/xvfb.h"
// Last: Xlib's macros (Bool, None, Status) would clash with the names above.
#include "tests/support/x11_probe.h"

namespace lm::test {
namespace {

testing::Environment* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class AraEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
    probe = std::make_unique<X11Probe>(XvfbEnvironment::server()->display());
  }

  Json openEditor(const std::string& title, int index) {
    return host.request(Json{{"cmd", "araOpenEditor"}, {"title", title}, {"index", index}});
  }

  // The one editor window of that title once it shows the plug-in's view; None if never.
  Window shown(const std::string& title) {
    Window window = None;
    const bool ok = eventually([&] {
      window = probe->windowTitled(title);
      return window != None && probe->viewable(window) && !probe->children(window).empty();
    });
    return ok ? window : None;
  }

  // The selection the plug-in's view shows (see the test plug-in's editor), once it is the
  // one expected or the wait gives up: a view shown again may still show the last one.
  std::string selectionIn(Window editor, const std::string& expected) {
    std::string shownText;
    eventually([&] {
      const std::vector<Window> inside = probe->children(editor);
      shownText = inside.size() == 1 ? probe->storedName(inside[0]) : "";
      return shownText == expected;
    });
    return shownText;
  }

  // The events of that name, as they came.
  std::vector<Json> events(const std::string& name) {
    std::vector<Json> found;
    for (const Json& e : host.client().events())
      if (e["event"].str() == name) found.push_back(e);
    return found;
  }

  AraHost host;
  std::unique_ptr<X11Probe> probe;
};

TEST_F(AraEditorTest, OpensOneEditorAtATimeWithTheSourcesItNames) {
  host.open({2, 0});
  struct Case {
    int index;
    std::string selection;  // regions' sources / region sequences
    int editorOf;           // the source whose instance shows the editor
  } cases[] = {
      {5, " / ", 0},
      {-1, "Ch 3, Ch 1 / Ch 3, Ch 1", 0},
      {1, "Ch 1 / Ch 1", 1},
      {0, "Ch 3 / Ch 3", 0},
      {1, "Ch 1 / Ch 1", 1},

  };
  for (const Case& c : cases) {
    EXPECT_EQ(openEditor("Take", c.index).dump(), "{}");
    const Window editor = shown("Take");
    ASSERT_NE(editor, None) << c.index;
    EXPECT_EQ(selectionIn(editor, c.selection), c.selection) << c.index;
    probe->closeAsTheUserWould(editor);
    ASSERT_TRUE(host.waitForEvent([](const Json& e) { return e["event"].str() == "editorClosed"; })) << c.index;
    EXPECT_EQ(events("editorClosed").back()["index"].numVal, c.editorOf) << c.index;
    EXPECT_TRUE(eventually([&] { return !probe->viewable(editor); })) << c.index;
    host.client().events().clear();
  }
}

TEST_F(AraEditorTest, OpeningAnotherSourcesEditorClosesTheFirst) {
  host.open({0, 1});
  openEditor("First", 0);
  const Window first = shown("First");
  ASSERT_NE(first, None);
  openEditor("Second", 1);
  ASSERT_NE(shown("Second"), None);
  EXPECT_TRUE(eventually([&] { return !probe->viewable(first); }));
  EXPECT_EQ(host.request(Json{{"cmd", "araCloseEditor"}}).dump(), "{}");
  EXPECT_TRUE(eventually([&] { return probe->topLevelsTitled("Second").empty(); }));
  EXPECT_TRUE(events("editorClosed").empty()) << "closing by request reports nothing";
}

TEST_F(AraEditorTest, TheEditorOpensWhereTheUserLeftItAndReportsWhereItWentBeforeClosing) {
  Json request = host.openRequest({0});
  request.set("editorX", 120);
  request.set("editorY", 90);
  host.request(request);
  openEditor("Placed", 0);
  const Window editor = shown("Placed");
  ASSERT_NE(editor, None);
  EXPECT_EQ(probe->box(editor).x, 120);
  EXPECT_EQ(probe->box(editor).y, 90);

  probe->moveTo(editor, 300, 200);
  probe->closeAsTheUserWould(editor);
  ASSERT_TRUE(host.waitForEvent([](const Json& e) { return e["event"].str() == "editorClosed"; }));
  std::vector<std::string> order;
  for (const Json& e : host.client().events())
    if (e["event"].str() == "editorPlaced" || e["event"].str() == "editorClosed") order.push_back(e.dump());
  EXPECT_EQ(order, (std::vector<std::string>{R"({"event":"editorPlaced","x":300,"y":200})",
                                             R"({"event":"editorClosed","index":0})"}));
}

}  // namespace
}  // namespace lm::test
