// VST 3 editors in their windows, on an X server of the test's own: our test effect's editor
// (fixed and resizable, asking for a new size, a timer on the host context) and the editor's
// place. The main loop runs on the main thread and the tests drive the plugin from another,
// as the server does.
#include <gtest/gtest.h>

#include "tests/plugins/vst3_test_support.h"
#include "tests/support/plugin_editor_test.h"

namespace lm::test {
namespace {

using namespace lmtest;

class Vst3EditorTest : public PluginEditorTest {
 protected:
  // Waits until the editor window and the plugin's view inside it both have that size.
  bool sizedTo(Window window, int width, int height) {
    return eventually([&] {
      WindowBox outer = probe->box(window), view = probe->box(viewIn(window));
      return outer.width == width && outer.height == height && view.width == width && view.height == height;
    });
  }
};

TEST_F(Vst3EditorTest, TheEditorOpensAtItsViewsSizeAndFollowsTheViewsResizeRequest) {
  for (bool resizable : {false, true}) {
    SCOPED_TRACE(resizable ? "resizable" : "fixed");
    auto plugin = loadTestPlugin(resizable ? kResizableEditorClassId : kEditorClassId);
    Window window = open(*plugin->editor(), "LM Editor Sizes");
    ASSERT_NE(window, None);
    EXPECT_TRUE(sizedTo(window, kAskedWidth, kAskedHeight));
    // The view paints when the server asks it to, which on a busy machine comes a while later.
    EXPECT_TRUE(eventually([&] { return probe->colourCount(window) > 1u; }));
    // A fixed editor's window is pinned to the size the view asked for.
    const int pinnedWidth = resizable ? 0 : kAskedWidth, pinnedHeight = resizable ? 0 : kAskedHeight;
    EXPECT_TRUE(eventually([&] {
      XSizeHints hints = probe->normalHints(window);
      return hints.max_width == pinnedWidth && hints.max_height == pinnedHeight;
    }));
    plugin->editor()->closeEditor();
    EXPECT_TRUE(eventually([&] { return probe->windowTitled("LM Editor Sizes") == None; }));
  }
}

TEST_F(Vst3EditorTest, AFixedEditorsWindowKeepsTheViewsSize) {
  auto plugin = loadTestPlugin(kEditorClassId);
  Window window = open(*plugin->editor(), "LM Editor Fixed");
  ASSERT_TRUE(sizedTo(window, kAskedWidth, kAskedHeight));
  XResizeWindow(probe->display(), window, 500, 300);  // no window manager holds it to its hints
  XSync(probe->display(), False);
  EXPECT_TRUE(sizedTo(window, kAskedWidth, kAskedHeight));
}

TEST_F(Vst3EditorTest, AResizableEditorTakesTheSizeItsConstraintAllows) {
  auto plugin = loadTestPlugin(kResizableEditorClassId);
  Window window = open(*plugin->editor(), "LM Editor Resizable");
  ASSERT_TRUE(sizedTo(window, kAskedWidth, kAskedHeight));
  XResizeWindow(probe->display(), window, 333, 277);
  XSync(probe->display(), False);
  EXPECT_TRUE(sizedTo(window, 330, 270));  // the view rounds down to steps of 10
}

TEST_F(Vst3EditorTest, APluginsTimerOnTheHostContextRunsBeforeAnyEditorExists) {
  auto plugin = loadTestPlugin(kEditorClassId);
  ControllerReport report;
  EXPECT_TRUE(eventually([&] { return controllerReport(*plugin, report) && report.hostTimerTicks >= 3; }));
  EXPECT_TRUE(probe->topLevelsTitled("LM Editor").empty());
}

TEST_F(Vst3EditorTest, TheEditorOpensWhereItWasPutAndComesBackWhereTheUserLeftIt) {
  auto plugin = loadTestPlugin(kEditorClassId);
  PluginEditor& editor = *plugin->editor();
  int x = -1, y = -1;
  EXPECT_FALSE(editor.editorTopLeft(x, y));  // no window
  editor.setEditorTopLeft(100, 80);
  Window window = open(editor, "LM Editor Placed");
  ASSERT_TRUE(editor.editorTopLeft(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 80));

  editor.setEditorTopLeft(-5000, 80);  // no monitor there: the window stays
  ASSERT_TRUE(editor.editorTopLeft(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 80));

  XMoveWindow(probe->display(), window, 640, 420);  // as the user drags it
  XSync(probe->display(), False);
  editor.closeEditor();
  EXPECT_FALSE(editor.editorTopLeft(x, y));
  open(editor, "LM Editor Placed");
  ASSERT_TRUE(editor.editorTopLeft(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(640, 420));
}

}  // namespace
}  // namespace lm::test
