// lmctl edit: a plugin's editor opened through a server, until the user closes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/host_client.h"
#include "tests/support/eventually.h"
#include "tests/support/test_effects.h"
#include "tests/support/xvfb.h"
// Last: Xlib's macros (Bool, None, Status) would clash with the names above.
#include "tests/support/x11_probe.h"

namespace lm::test {
namespace {

testing::Environment* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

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
  EXPECT_EQ(lmctl->readAll(), "event: {\"channel\":0,\"event\":\"editorClosed\",\"slotId\":\"edit\"}\n");
  EXPECT_EQ(lmctl->wait(), 0);
}

TEST(LmctlEdit, FailsWithThePluginsErrorWhenItDoesNotLoad) {
  const std::string errors = testing::TempDir() + "lmctl_edit.err";
  auto lmctl = startLmctl({"edit", "vst3:/nowhere/Missing.vst3|00"}, errors);
  EXPECT_EQ(lmctl->readAll(), "");
  EXPECT_EQ(lmctl->wait(), 1);
  std::ifstream in(errors);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "lmctl: Plugin is not installed on this computer\n");
}

}  // namespace
}  // namespace lm::test
