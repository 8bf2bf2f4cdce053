// lmctl edit: a plugin's editor opened through a server, until the user closes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/host_client.h"
#include "client/wav_file.h"
#include "tests/support/eventually.h"
#include "tests/support/test_effects.h"
#include "tests/support/test_files.h"
#include "tests/support/xvfb.h"
// Last: Xlib's macros (Bool, None, Status) would clash with the names above.
#include "tests/support/x11_probe.h"

namespace lm::test {
namespace {

testing::Environment* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const std::string kClosedLine = "event: {\"channel\":0,\"event\":\"editorClosed\",\"slotId\":\"1\"}\n";

std::unique_ptr<HostClient> startLmctl(std::vector<std::string> arguments, std::string stderrPath = "") {
  std::string host = LM_HOST_BINARY;
  HostOptions options{host.substr(0, host.rfind('/') + 1) + "lmctl", std::move(arguments), {}, std::move(stderrPath)};
  std::string error;
  auto lmctl = HostClient::start(options, error);
  EXPECT_TRUE(lmctl) << error;
  return lmctl;
}

TEST(LmctlEdit, ShowsTheEditorAndEndsWhenTheUserClosesIt) {
  if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
  X11Probe probe(XvfbEnvironment::server()->display());
  auto lmctl = startLmctl({"edit", testPluginId(lmtest::kEditorClassId)});
  Window window = None;
  ASSERT_TRUE(eventually([&] {
    window = probe.windowTitled("LM Editor");  // the plugin's name, as no title was given
    return window != None && probe.viewable(window);
  }));
  probe.closeAsTheUserWould(window);
  EXPECT_EQ(lmctl->readAll(), kClosedLine);
  EXPECT_EQ(lmctl->wait(), 0);
}

TEST(LmctlEdit, FailsWithThePluginsErrorWhenItDoesNotLoad) {
  const std::string errors = testing::TempDir() + "lmctl_edit.err";
  auto lmctl = startLmctl({"edit", "vst3:/nowhere/Missing.vst3|00"}, errors);
  EXPECT_EQ(lmctl->readAll(), "");
  EXPECT_EQ(lmctl->wait(), 1);
  std::ifstream in(errors);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "lmctl: vst3:/nowhere/Missing.vst3|00: Plugin is not installed on this computer\n");
}

const std::string kZamTube = "vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000";
// ZamTube's settings as "getState" gives them, its tube drive raised from 0.1 to 8 dB.
const std::string kTubeSettings =
    "TE1WM40AAABfX2RwZl9wcm9ncmFtX18AMABfX2RwZl9wYXJhbWV0ZXJzX2JlZ2luX18AdHViZWRyaXZlADguMDAwMDAwMDAwMDAAYmFzcwA1AG1p"
    "ZHMANQB0cmViADUAdG9uZXN0YWNrADAAZ2FpbgAwAGluc2FuZQAwAF9fZHBmX3BhcmFtZXRlcnNfZW5kX18A/gAAAAAA";

// Waits for the editor window titled so to be shown and take the keyboard.
Window shownEditor(X11Probe& probe, const std::string& title) {
  Window window = None;
  EXPECT_TRUE(eventually([&] {
    window = probe.windowTitled(title);
    return window != None && probe.viewable(window) && probe.focus() == window;
  })) << title;
  return window;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs lmctl (with the host beside it) to its end; false when it fails.
bool runLmctl(const std::vector<std::string>& arguments) {
  auto lmctl = startLmctl(arguments);
  lmctl->readAll();
  return lmctl->wait() == 0;
}

// A mono-only plugin (ZamTube has no stereo version) opens in the chain render would choose;
// the settings loaded into it come back out through --save when the window closes, and render
// takes that file: its output is the loaded settings', not the defaults'.
TEST(LmctlEdit, EditsAMonoOnlyPluginAndSavesItsSettingsForRender) {
  if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
  TempFolder folder;
  const std::string settings = folder.write("tube.settings", kTubeSettings);
  const std::string saved = folder.file("saved.settings");
  X11Probe probe(XvfbEnvironment::server()->display());
  auto lmctl = startLmctl({"edit", kZamTube, "--load", settings, "--save", saved});
  const Window window = shownEditor(probe, "ZamTube");
  ASSERT_NE(window, None);
  probe.type(XK_space);
  probe.closeAsTheUserWould(window);
  EXPECT_EQ(lmctl->readAll(), "event: {\"event\":\"transportToggle\"}\n" + kClosedLine);
  ASSERT_EQ(lmctl->wait(), 0);
  ASSERT_FALSE(fileText(saved).empty());

  const std::string in = folder.file("in.wav");
  ASSERT_TRUE(runLmctl({"tone", in, "0.5"}));
  for (const auto& [out, insert] : std::vector<std::pair<std::string, std::string>>{
           {"saved.wav", kZamTube + "@" + saved}, {"loaded.wav", kZamTube + "@" + settings}, {"plain.wav", kZamTube}})
    ASSERT_TRUE(runLmctl({"render", in, folder.file(out), insert})) << out;
  auto samples = [&](const std::string& name) {
    WavData wav;
    std::string error;
    EXPECT_TRUE(readWav(folder.file(name), wav, error)) << error;
    return wav.samples;
  };
  const std::vector<float> savedRender = samples("saved.wav");
  EXPECT_EQ(savedRender, samples("loaded.wav"));
  EXPECT_NE(savedRender, samples("plain.wav"));
}

// However the window goes (a tool destroying it, or its connection killed), lmctl returns
// rather than waiting for a close that never comes.
TEST(LmctlEdit, EndsWhenItsWindowIsDestroyed) {
  if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
  struct Case {
    const char* how;
    std::string pluginId, title;
    void (*end)(Display*, Window);
  } cases[] = {
      {"destroyed", testPluginId(lmtest::kEditorClassId), "LM Editor",
       [](Display* d, Window w) { XDestroyWindow(d, w); }},
      {"destroyed round a plugin's view", kZamTube, "ZamTube", [](Display* d, Window w) { XDestroyWindow(d, w); }},
      {"its client killed", kZamTube, "ZamTube", [](Display* d, Window w) { XKillClient(d, w); }},
  };
  X11Probe probe(XvfbEnvironment::server()->display());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto lmctl = startLmctl({"edit", c.pluginId});
    const Window window = shownEditor(probe, c.title);
    ASSERT_NE(window, None);
    c.end(probe.display(), window);
    XSync(probe.display(), False);
    EXPECT_EQ(lmctl->readAll(), kClosedLine);
    EXPECT_EQ(lmctl->wait(), 0);
  }
}

}  // namespace
}  // namespace lm::test
