#pragma once
// The fixture of in-process editor tests: the program's X server (tests/support/xvfb.h, skipped
// without one), a probe on it, and a plugin's editor opened as the server opens it, its
// closed reports counted.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "plugins/plugin_editor.h"
#include "tests/support/eventually.h"
#include "tests/support/xvfb.h"
// Last: Xlib's macros (Bool, None, Status) would clash with the names above.
#include "tests/support/x11_probe.h"

namespace lm::test {

class PluginEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbEnvironment::server()) GTEST_SKIP() << "no Xvfb on this machine";
    probe = std::make_unique<X11Probe>(XvfbEnvironment::server()->display());
  }

  // Opens the editor and waits until its window is shown (and, when asked, drawn); None if never.
  Window open(PluginEditor& editor, const std::string& title, bool drawn = false) {
    editor.openEditor(title, [this] { ++closes; });
    Window window = None;
    bool ok = eventually([&] {
      window = probe->windowTitled(title);
      return window != None && probe->viewable(window) && (!drawn || probe->colourCount(window) > 1);
    });
    return ok ? window : None;
  }

  // The window the plugin made inside the editor window.
  Window viewIn(Window window) {
    std::vector<Window> inside = probe->children(window);
    return inside.size() == 1 ? inside[0] : None;
  }

  std::unique_ptr<X11Probe> probe;
  std::atomic<int> closes{0};
};

}  // namespace lm::test
