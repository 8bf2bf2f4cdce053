// LV2 plugins' UIs in their editor windows, on an X server of the test's own with no window
// manager (the test closes windows as one would): the X11 UI of a real plugin (ZamCompX2's,
// built with DPF) opens at its size and draws, the user's close hides it with one report and
// the next opening shows it again, closeEditor destroys it; UIs of other toolkits (dragonfly,
// x42) open centred at their size and draw; a knob the user drags changes what
// the plugin renders; a restored state and the values the plugin reports reach the open UI; a
// new sample rate gives the open window a UI of the new instance; a plugin without a UI reports its
// editor closed. The main loop runs on the main thread and the
// tests drive the plugin from another, as the server does.
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/plugin_editor_test.h"

namespace lm::test {
namespace {

const std::string kZamCompX2Uri = "urn:zamaudio:ZamCompX2";
// ZamCompX2's UI: its size, and the centres of two of its knobs in it.
constexpr int kUiWidth = 800, kUiHeight = 107;
constexpr int kTrimX = 655, kTrimY = 82;            // make-up gain, 0 dB to 30 dB
constexpr int kThresholdX = 212, kThresholdY = 82;  // threshold, -60 dB to 0 dB
// Its meters of the output level and the gain reduction.
constexpr int kMetersX = 495, kMetersY = 10, kMetersWidth = 300, kMetersHeight = 45;

class Lv2EditorTest : public PluginEditorTest {
 protected:
  // The pixels of a knob centred at (x, y).
  std::vector<unsigned long> pixelsAround(Window window, int x, int y) {
    return probe->pixels(window, x - 20, y - 20, 40, 40);
  }
};

// The largest sample of a render of the test tones at -20 dB: below the compressor's threshold,
// so only the make-up gain changes it.
float loudest(PluginInstance& plugin) {
  float peak = 0;
  for (const auto& channel : renderTones(plugin, 0.1f))
    for (float sample : channel) peak = std::max(peak, std::abs(sample));
  return peak;
}

TEST_F(Lv2EditorTest, ARealPluginsUiOpensDrawsHidesWhenTheUserClosesItComesBackAndIsDestroyed) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  PluginEditor& editor = *plugin->editor();
  const std::string title = "LV2 ZamCompX2";
  Window window = open(editor, title, true);
  ASSERT_NE(window, None);
  const Window view = viewIn(window);
  // The window follows the size the UI's own window has, but is never below 200 x 120.
  EXPECT_TRUE(eventually([&] {
    WindowBox outer = probe->box(window), inner = probe->box(view);
    return inner.width == kUiWidth && inner.height == kUiHeight && outer.width == kUiWidth && outer.height == 120;
  }));

  probe->closeAsTheUserWould(window);
  EXPECT_TRUE(eventually([&] { return closes == 1 && !probe->viewable(window); }));
  editor.setEditorTopLeft(0, 0);  // a round trip through the main thread: a second report would be in
  EXPECT_EQ(closes, 1);

  EXPECT_EQ(open(editor, title, true), window);  // the same window, shown again,
  EXPECT_EQ(viewIn(window), view);         // with the same UI in it

  editor.closeEditor();
  EXPECT_TRUE(probe->topLevelsTitled(title).empty());
  EXPECT_NE(open(editor, title, true), None);  // a new UI
  EXPECT_EQ(closes, 1);
}

// UIs that learn their size only once made inside the window: DPF's (dragonfly) and robtk's
// OpenGL ones (x42), drawn with Mesa's software renderer.
TEST_F(Lv2EditorTest, UisOfOtherToolkitsOpenCentredAtTheirSizeAndDraw) {
  struct Case {
    const char* uri;
    int width, height;
  };
  for (const Case& c : {Case{"urn:dragonfly:room", 920, 345}, Case{"http://gareus.org/oss/lv2/darc#stereo", 356, 484}}) {
    SCOPED_TRACE(c.uri);
    auto plugin = lv2Plugin(std::string("lv2:") + c.uri, 2);
    ASSERT_TRUE(plugin);
    Window window = open(*plugin->editor(), c.uri, true);
    ASSERT_NE(window, None);
    EXPECT_EQ(probe->box(window), (WindowBox{(Xvfb::kWidth - c.width) / 2, (Xvfb::kHeight - c.height) / 2, c.width,
                                             c.height}));
    plugin->editor()->closeEditor();
  }
}

TEST_F(Lv2EditorTest, AKnobTheUserDragsChangesWhatThePluginRenders) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  const float before = loudest(*plugin);
  Window window = open(*plugin->editor(), "LV2 ZamCompX2 trim", true);
  ASSERT_NE(window, None);
  ASSERT_TRUE(eventually([&] { return probe->box(viewIn(window)).width == kUiWidth; }));
  const std::vector<unsigned long> knob = pixelsAround(window, kTrimX, kTrimY);
  probe->dragUp(window, kTrimX, kTrimY, 60);
  EXPECT_TRUE(eventually([&] { return pixelsAround(window, kTrimX, kTrimY) != knob; }));  // the UI shows it
  // The audio side takes the UI's change before its next run: a louder output.
  EXPECT_TRUE(eventually([&] { return loudest(*plugin) > before * 1.5f; })) << before;
}

TEST_F(Lv2EditorTest, AKnobTheUserDragsWhileNothingPlaysIsInTheSavedState) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  const std::string before = lv2StateText(plugin->getState());
  Window window = open(*plugin->editor(), "LV2 ZamCompX2 saved trim", true);
  ASSERT_NE(window, None);
  ASSERT_TRUE(eventually([&] { return probe->box(viewIn(window)).width == kUiWidth; }));
  const std::vector<unsigned long> knob = pixelsAround(window, kTrimX, kTrimY);
  probe->dragUp(window, kTrimX, kTrimY, 60);
  ASSERT_TRUE(eventually([&] { return pixelsAround(window, kTrimX, kTrimY) != knob; }));
  EXPECT_NE(lv2StateText(plugin->getState()), before);
}

TEST_F(Lv2EditorTest, ARestoredStateReachesTheOpenUi) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  Window window = open(*plugin->editor(), "LV2 ZamCompX2 state", true);
  ASSERT_NE(window, None);
  ASSERT_TRUE(eventually([&] { return probe->box(viewIn(window)).width == kUiWidth; }));
  const std::vector<unsigned long> knob = pixelsAround(window, kThresholdX, kThresholdY);
  std::string error;
  ASSERT_TRUE(plugin->setState(lv2ControlState(kZamCompX2Uri, "thr", -40), error)) << error;
  EXPECT_TRUE(eventually([&] { return pixelsAround(window, kThresholdX, kThresholdY) != knob; }));
}

TEST_F(Lv2EditorTest, WhatThePluginReportsReachesTheOpenUi) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  std::string error;
  ASSERT_TRUE(plugin->setState(lv2ControlState(kZamCompX2Uri, "thr", -40), error)) << error;
  Window window = open(*plugin->editor(), "LV2 ZamCompX2 meters", true);
  ASSERT_NE(window, None);
  ASSERT_TRUE(eventually([&] { return probe->box(viewIn(window)).width == kUiWidth; }));
  const std::vector<unsigned long> meters = probe->pixels(window, kMetersX, kMetersY, kMetersWidth, kMetersHeight);
  // Loud tones: the compressor reduces the gain, and its meters show the level and the reduction.
  EXPECT_TRUE(eventually([&] {
    renderTones(*plugin, 0.5f);
    return probe->pixels(window, kMetersX, kMetersY, kMetersWidth, kMetersHeight) != meters;
  }));
}

// The plugin is instantiated anew for a new rate, and a UI may hold the old instance: the UI
// goes first, and the next opening makes one for the new instance.
TEST_F(Lv2EditorTest, ANewSampleRateGivesTheOpenWindowAUiOfTheNewInstance) {
  auto plugin = lv2Plugin("lv2:" + kZamCompX2Uri, 2);
  ASSERT_TRUE(plugin);
  const std::string title = "LV2 ZamCompX2 new rate";
  const Window before = open(*plugin->editor(), title, true);
  ASSERT_NE(before, None);
  std::string error;
  ASSERT_TRUE(plugin->prepare(44100, kLv2Frames, 2, 2, error)) << error;
  EXPECT_TRUE(eventually([&] {
    const std::vector<Window> windows = probe->topLevelsTitled(title);
    return windows.size() == 1 && windows[0] != before && probe->viewable(windows[0]);
  }));
  EXPECT_GT(loudest(*plugin), 0.05f);
  EXPECT_EQ(closes, 0);
}

TEST_F(Lv2EditorTest, APluginWithoutAUiReportsItsEditorClosedAndShowsNoWindow) {
  auto plugin = lv2Plugin(kLv2Gain, 2);
  ASSERT_TRUE(plugin);
  plugin->editor()->openEditor("LV2 gain", [this] { ++closes; });
  EXPECT_TRUE(eventually([&] { return closes == 1; }));
  EXPECT_TRUE(probe->topLevelsTitled("LV2 gain").empty());
}

}  // namespace
}  // namespace lm::test
