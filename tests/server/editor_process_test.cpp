// Plugin editors through the real server, on an X server of the test's own with no window
// manager (the test closes windows as one would): the zam editors (VST 3, and the UI of an LV2
// build) open, draw, close and come back; a knob dragged in an LV2 UI changes what the server
// renders; a missing display is reported; dropping an insert closes its editor; the transport
// key; opening and closing many times leaves nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/protocol.h"
#include "tests/support/eventually.h"
#include "tests/support/host_process.h"
#include "tests/support/test_effects.h"
#include "tests/support/xvfb.h"
#include "tests/support/zam_plugins.h"
// Last: Xlib's macros (Bool, None, Status) would clash with the names above.
#include "tests/support/x11_probe.h"
#include <X11/XKBlib.h>

namespace lm::test {
namespace {

using Clock = std::chrono::steady_clock;

testing::Environment* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const char kSlot[] = "s";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A server with one insert in chain 0 (on channel 0 alone: some zam effects are mono only), and
// what it reported.
class EditorServer {
 public:
  explicit EditorServer(std::vector<std::string> environment = {}, std::string stderrPath = "")
      : host(startHost({}, std::move(environment), std::move(stderrPath))) {
    host->request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 512}, {"channels", 2}});
  }

  // Puts the plugin (or nothing, for an empty id) into the insert slot; false when it fails.
  bool setInsert(const std::string& pluginId) {
    Json channels = Json::makeArray(), inserts = Json::makeArray();
    channels.push(0);
    if (!pluginId.empty()) inserts.push(Json{{"slotId", kSlot}, {"pluginId", pluginId}});
    Json reply = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
    bool loaded = std::all_of(reply["inserts"].array().begin(), reply["inserts"].array().end(),
                              [](const Json& insert) { return insert["ok"].dump() == "true"; });
    EXPECT_TRUE(loaded && !reply.has("error")) << reply.dump();
    return loaded;
  }

  Json openEditor(const std::string& title) {
    return host->request(Json{{"cmd", "openEditor"}, {"channel", 0}, {"slotId", kSlot}, {"title", title}});
  }
  Json closeEditor() { return host->request(Json{{"cmd", "closeEditor"}, {"channel", 0}, {"slotId", kSlot}}); }

  // The test effect's report, through "getState". Its reply comes from the main thread, so
  // every event the main thread sent before is in events() afterwards.
  lmtest::ControllerReport report() {
    lmtest::ControllerReport report;
    controllerReportIn(host->request(Json{{"cmd", "getState"}, {"channel", 0}, {"slotId", kSlot}})["state"].str(),
                       report);
    return report;
  }

  size_t count(const std::string& event) const {
    return size_t(std::count_if(host->events().begin(), host->events().end(),
                                [&](const Json& e) { return e["event"].str() == event; }));
  }

  // Waits until that many of an event are in, asking "hello" meanwhile so arriving events
  // are read.
  bool await(const std::string& event, size_t atLeast = 1) {
    return eventually([&] {
      host->request(Json{{"cmd", "hello"}});
      return count(event) >= atLeast;
    });
  }

  std::unique_ptr<HostClient> host;
};

class EditorProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
    probe = std::make_unique<X11Probe>(XvfbEnvironment::server()->display());
  }

  // Waits until the window with that title is shown (and, when asked, drawn); None if never.
  Window shown(const std::string& title, bool drawn = false) {
    Window window = None;
    bool ok = eventually([&] {
      window = probe->windowTitled(title);
      return window != None && probe->viewable(window) && (!drawn || probe->colourCount(window) > 1);
    });
    return ok ? window : None;
  }

  bool gone(const std::string& title) {
    return eventually([&] { return probe->topLevelsTitled(title).empty(); });
  }

  // The window the plugin made inside the editor window.
  Window viewIn(Window window) {
    std::vector<Window> inside = probe->children(window);
    return inside.size() == 1 ? inside[0] : None;
  }

  std::unique_ptr<X11Probe> probe;
};

struct ZamEditor {
  const char* name;
  int width, height;  // of its view
  bool lv2 = false;   // its LV2 build's UI, not its VST 3 build's editor
};

std::string zamId(const ZamEditor& zam) {
  return zam.lv2 ? std::string("lv2:urn:zamaudio:") + zam.name : zamPluginId(zam.name);
}

std::string zamTestName(const ZamEditor& zam) { return std::string(zam.name) + (zam.lv2 ? "Lv2" : ""); }

class ZamEditorTest : public EditorProcessTest, public testing::WithParamInterface<ZamEditor> {};

TEST_P(ZamEditorTest, OpensDrawsIsClosedByTheUserComesBackAndIsDestroyed) {
  const ZamEditor& zam = GetParam();
  std::string id = zamId(zam);
  ASSERT_FALSE(id.empty()) << zam.name << " is not installed";
  const std::string errors = testing::TempDir() + "zam_editor_" + zamTestName(zam) + ".err";
  EditorServer server({}, errors);
  ASSERT_TRUE(server.setInsert(id));
  const std::string title = std::string("Editor of ") + zam.name;

  auto start = Clock::now();
  EXPECT_EQ(server.openEditor(title).dump(), "{}");
  Window window = shown(title, true);
  ASSERT_NE(window, None);
  double firstOpen = millisecondsSince(start);
  const Window view = viewIn(window);
  EXPECT_EQ(probe->box(viewIn(window)).width, zam.width);
  EXPECT_EQ(probe->box(viewIn(window)).height, zam.height);
  // The window is the view's size, but never below 200 x 120.
  EXPECT_EQ(probe->box(window).width, std::max(zam.width, 200));
  EXPECT_EQ(probe->box(window).height, std::max(zam.height, 120));

  probe->closeAsTheUserWould(window);
  ASSERT_TRUE(server.await("editorClosed"));
  EXPECT_TRUE(eventually([&] { return !probe->viewable(window); }));
  server.report();  // a main-thread round trip: a second report would be in by now
  ASSERT_EQ(server.count("editorClosed"), 1u);
  const Json& closed = server.host->events().back();
  EXPECT_EQ(closed["channel"].numVal, 0);
  EXPECT_EQ(closed["slotId"].str(), kSlot);

  EXPECT_EQ(server.openEditor(title).dump(), "{}");
  EXPECT_EQ(shown(title), window);  // the same window, shown again,
  EXPECT_EQ(viewIn(window), view);  // with the same view in it

  EXPECT_EQ(server.closeEditor().dump(), "{}");
  EXPECT_TRUE(gone(title));

  start = Clock::now();
  server.openEditor(title);
  ASSERT_NE(shown(title, true), None);
  double laterOpen = millisecondsSince(start);
  std::printf("[ timing ] %s editor shown and drawn: %.0f ms the first time, %.0f ms a later time\n", zam.name,
              firstOpen, laterOpen);
  EXPECT_EQ(server.count("editorClosed"), 1u);

  // The plugin found nothing out of order (DPF reports a broken call order as a failed
  // assertion) and the host's X requests all succeeded.
  server.host->closeAndWait();
  std::ifstream in(errors);
  std::string printed(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(printed.find("assert"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("[x11]"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(ZamPlugins, ZamEditorTest,
                         testing::Values(ZamEditor{"ZamEQ2", 633, 225}, ZamEditor{"ZamCompX2", 800, 107},
                                         ZamEditor{"ZamCompX2", 800, 107, true}),
                         [](const auto& info) { return zamTestName(info.param); });

// The largest sample of channel 0 the server renders from a tone at -20 dB, after a few blocks
// to let the plugin settle.
float loudestRendered(EditorServer& server) {
  constexpr uint32_t kFrames = 512;
  std::vector<float> block(2 * kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) block[2 * n] = block[2 * n + 1] = 0.1f * float(std::sin(0.05 * n));
  float peak = 0;
  for (int round = 0; round < 8; ++round) {
    Frame reply;
    if (!server.host->waitFor(server.host->sendAudio(2, kFrames, 0, block.data()), reply) || reply.kind != 2) return -1;
    const float* out = reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize);
    peak = 0;
    for (uint32_t n = 0; n < kFrames; ++n) peak = std::max(peak, std::abs(out[2 * n]));
  }
  return peak;
}

// The make-up gain knob of ZamCompX2's LV2 UI, dragged by the user, changes what the server
// renders, and is in the state the server saves.
TEST_F(EditorProcessTest, AKnobDraggedInAnLv2UiChangesWhatTheServerRendersAndSaves) {
  constexpr int kTrimX = 655, kTrimY = 82;  // the knob's centre in the UI
  EditorServer server;
  ASSERT_TRUE(server.setInsert("lv2:urn:zamaudio:ZamCompX2"));
  const float before = loudestRendered(server);
  ASSERT_GT(before, 0.05f);
  const std::string stateBefore = server.host->request(Json{{"cmd", "getState"}, {"channel", 0}, {"slotId", kSlot}})["state"].str();
  server.openEditor("LV2 ZamCompX2 knob");
  Window window = shown("LV2 ZamCompX2 knob", true);
  ASSERT_NE(window, None);
  ASSERT_TRUE(eventually([&] { return probe->box(viewIn(window)).width == 800; }));
  const std::vector<unsigned long> knob = probe->pixels(window, kTrimX - 20, kTrimY - 20, 40, 40);
  probe->dragUp(window, kTrimX, kTrimY, 60);
  ASSERT_TRUE(eventually([&] { return probe->pixels(window, kTrimX - 20, kTrimY - 20, 40, 40) != knob; }));
  EXPECT_TRUE(eventually([&] { return loudestRendered(server) > before * 1.5f; })) << before;
  EXPECT_NE(server.host->request(Json{{"cmd", "getState"}, {"channel", 0}, {"slotId", kSlot}})["state"].str(),
            stateBefore);
}

TEST(EditorWithoutDisplay, IsReportedAfterTheReplyWithOneLineAndTheServerGoesOn) {
  const std::string errors = testing::TempDir() + "editor_without_display.err";
  EditorServer server({"DISPLAY="}, errors);
  server.setInsert(testPluginId(lmtest::kEditorClassId));
  EXPECT_EQ(server.openEditor("").dump(), "{}");
  EXPECT_EQ(server.count("editorClosed"), 0u);  // nothing overtook the reply
  ASSERT_TRUE(server.await("editorClosed"));
  EXPECT_EQ(server.host->request(Json{{"cmd", "hello"}})["version"].str(), "2");
  server.host->closeAndWait();
  std::ifstream in(errors);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[vst3] no display to open LM Editor's window on\n");
}

// The X server going away (the session ended, a remote display dropped) closes every editor,
// each reported once; the server goes on answering and processing, an editor asked for later is
// reported closed, and the process still ends cleanly. The zam editor's own connection breaks
// too, which Xlib alone would answer by ending the process.
TEST(EditorOnALostDisplay, IsClosedAndReportedAndTheServerGoesOn) {
  if (!Xvfb::installed()) GTEST_SKIP() << "no Xvfb on this machine";
  struct Case {
    const char* what;
    std::string pluginId;
    bool openWhenLost;
  } cases[] = {
      {"the test effect's editor open", testPluginId(lmtest::kEditorClassId), true},
      {"a zam editor open", zamPluginId("ZamEQ2"), true},
      {"a zam LV2 UI open", "lv2:urn:zamaudio:ZamEQ2", true},
      {"an editor opened and closed before", testPluginId(lmtest::kEditorClassId), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto xvfb = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb->display().empty());
    const std::string errors = testing::TempDir() + "editor_on_a_lost_display.err";
    EditorServer server({"DISPLAY=" + xvfb->display()}, errors);
    ASSERT_TRUE(server.setInsert(c.pluginId));
    {
      X11Probe own(xvfb->display());
      server.openEditor("LM Editor Lost");
      ASSERT_TRUE(eventually([&] {
        Window window = own.windowTitled("LM Editor Lost");
        return window != None && own.viewable(window) && own.colourCount(window) > 1;
      }));
      if (!c.openWhenLost) {
        server.closeEditor();
        ASSERT_TRUE(eventually([&] { return own.topLevelsTitled("LM Editor Lost").empty(); }));
      }
    }
    xvfb.reset();
    if (c.openWhenLost) {
      ASSERT_TRUE(server.await("editorClosed"));
      EXPECT_EQ(server.host->request(Json{{"cmd", "hello"}})["version"].str(), "2");
      EXPECT_EQ(server.count("editorClosed"), 1u);
    }
    std::vector<float> block(2 * 64, 0.5f);
    Frame processed;
    ASSERT_TRUE(server.host->waitFor(server.host->sendAudio(2, 64, 0, block.data()), processed));
    EXPECT_EQ(processed.kind, 2);
    const size_t closedBefore = server.count("editorClosed");
    EXPECT_EQ(server.openEditor("LM Editor Lost").dump(), "{}");
    EXPECT_TRUE(server.await("editorClosed", closedBefore + 1));
    EXPECT_EQ(server.host->closeAndWait(), 0);
    std::ifstream in(errors);
    const std::string printed(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(printed.find("[x11] lost the connection to the X server"), std::string::npos) << printed;
  }
}

TEST_F(EditorProcessTest, DroppingOrReplacingTheInsertClosesItsEditorWithoutAReport) {
  for (const char* replacement : {"", lmtest::kGainClassId}) {
    SCOPED_TRACE(*replacement ? "replaced" : "dropped");
    EditorServer server;
    server.setInsert(testPluginId(lmtest::kEditorClassId));
    server.openEditor("LM Editor Dropped");
    ASSERT_NE(shown("LM Editor Dropped"), None);
    server.setInsert(*replacement ? testPluginId(replacement) : "");
    EXPECT_TRUE(gone("LM Editor Dropped"));
    EXPECT_EQ(server.count("editorClosed"), 0u);  // the editor was closed before the reply
  }
}

// Each case ends with the user closing the window: the events before "editorClosed" are what
// the keys caused, in order (keys and the close message travel the same way).
TEST_F(EditorProcessTest, TheBareSpaceBarTogglesTheTransportAndEveryOtherKeyReachesThePlugin) {
  struct Step {
    KeySym key;
    std::vector<KeySym> held = {};
    const char* pluginHears = nullptr;  // the word the plugin logs for it (modifiers log none)
    bool hold = false;                  // held down long enough to repeat
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t toggles;
  };
  const Case cases[] = {
      {"a bare space", {{XK_space}}, 1},
      {"two presses", {{XK_space}, {XK_space}}, 2},
      {"a held space and its repeats", {{XK_space, {}, nullptr, true}}, 1},
      {"Shift+Space", {{XK_space, {XK_Shift_L}, "S-space"}}, 0},
      {"Control+Space", {{XK_space, {XK_Control_L}, "C-space"}}, 0},
      {"Alt+Space", {{XK_space, {XK_Alt_L}, "space"}}, 0},
      {"Super+Space", {{XK_space, {XK_Super_L}, "space"}}, 0},
      {"another key", {{XK_a, {}, "a"}}, 0},
      {"space under Caps Lock", {{XK_Caps_Lock}, {XK_space}, {XK_Caps_Lock}}, 1},
      {"space under Num Lock", {{XK_Num_Lock}, {XK_space}, {XK_Num_Lock}}, 1},
      {"space while the plugin holds the keyboard", {{XK_t, {}, "t"}, {XK_space, {}, "space"}, {XK_t, {}, "t"}}, 0},
  };
  // A held key repeats as a real keyboard's does: after 600 ms, every 30 ms. The first repeat
  // comes a whole delay after the press, far later than the interval between repeats.
  ASSERT_TRUE(XkbSetAutoRepeatRate(probe->display(), XkbUseCoreKbd, 600, 30));
  XAutoRepeatOn(probe->display());

  EditorServer server;
  server.setInsert(testPluginId(lmtest::kEditorClassId));
  std::string heard;  // what the plugin should have logged so far
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.openEditor("LM Editor Keys");
    Window window = shown("LM Editor Keys");
    ASSERT_NE(window, None);
    ASSERT_TRUE(eventually([&] { return probe->focus() == window; }));
    probe->movePointerInto(viewIn(window));
    for (const Step& step : c.steps) {
      if (step.hold) {
        size_t before = server.count("transportToggle");
        probe->press(step.key, true);
        ASSERT_TRUE(server.await("transportToggle", before + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // held past the delay
        probe->press(step.key, false);
      } else {
        probe->type(step.key, step.held);
      }
      // The plugin's own reaction (a keyboard grab on "t") must be in place before the next key.
      if (step.pluginHears) {
        heard += (heard.empty() ? "" : " ") + std::string(step.pluginHears);
        ASSERT_TRUE(eventually([&] { return server.report().editorKeys == heard; })) << server.report().editorKeys;
      }
    }
    probe->closeAsTheUserWould(window);
    ASSERT_TRUE(server.await("editorClosed"));
    auto& events = server.host->events();
    auto closed = std::find_if(events.begin(), events.end(), [](const Json& e) { return e["event"].str() == "editorClosed"; });
    EXPECT_EQ(size_t(std::count_if(events.begin(), closed,
                                   [](const Json& e) { return e["event"].str() == "transportToggle"; })),
              c.toggles);
    events.erase(events.begin(), closed + 1);
  }
  EXPECT_EQ(server.report().editorKeys, heard);  // no bare space reached the plugin
}

size_t entriesIn(const std::string& folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// The resident memory of a process, in MB, from /proc/<pid>/status.
double residentMegabytes(const std::string& proc) {
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

TEST_F(EditorProcessTest, OpeningAndClosingAHundredTimesLeavesNoWindowDescriptorOrThreadBehind) {
  std::string id = zamPluginId("ZamEQ2");
  ASSERT_FALSE(id.empty());
  EditorServer server;
  ASSERT_TRUE(server.setInsert(id));
  const std::string proc = "/proc/" + std::to_string(server.host->pid());
  auto cycle = [&] {
    server.openEditor("ZamEQ2 Cycles");
    bool cycled = shown("ZamEQ2 Cycles", true) != None;
    server.closeEditor();
    return cycled && gone("ZamEQ2 Cycles");
  };
  const double memoryBefore = residentMegabytes(proc);
  ASSERT_TRUE(cycle());  // the first editor starts what the process keeps (GL's threads)
  const double memoryAfterFirst = residentMegabytes(proc);
  const size_t windows = probe->windowCount(), descriptors = entriesIn(proc + "/fd"), threads = entriesIn(proc + "/task");

  auto start = Clock::now();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  std::printf("[ timing ] ZamEQ2 editor opened, drawn and closed in %.0f ms on average\n",
              millisecondsSince(start) / 100);
  std::printf("[ memory ] server: %.0f MB before the first editor, %.0f MB after it, %.0f MB after 100 more\n",
              memoryBefore, memoryAfterFirst, residentMegabytes(proc));
  EXPECT_TRUE(eventually([&] { return probe->windowCount() == windows; })) << probe->windowCount() << " " << windows;
  EXPECT_TRUE(eventually([&] { return entriesIn(proc + "/fd") == descriptors; }))
      << entriesIn(proc + "/fd") << " " << descriptors;
  EXPECT_TRUE(eventually([&] { return entriesIn(proc + "/task") == threads; }))
      << entriesIn(proc + "/task") << " " << threads;
  EXPECT_EQ(server.count("editorClosed"), 0u);
}

}  // namespace
}  // namespace lm::test
