// With the main loop running on the main thread and the plugin driven from another thread,
// as in the server: what the processor sends from its audio thread must reach the controller
// on the main thread. Runs in a child process, whose main thread never leaves the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "plugins/plugin_editor.h"
#include "tests/plugins/vst3_test_support.h"
#include "ui/main_thread.h"

namespace lm::test {
namespace {

using namespace lmtest;

[[noreturn]] void finish(bool passed, const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(passed ? 0 : 1);
}

void expect(bool condition, const std::string& what) {
  if (!condition) finish(false, what);
}

// Polls until done() holds; the main thread delivers asynchronously.
template <typename Done>
bool eventually(Done done) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The server thread's part.
void driveFromAnotherThread() {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createVst3Plugin(testPluginId(kGainClassId), error);
  expect(instance != nullptr, error);
  expect(instance->prepare(48000, 512, 1, 1, error), error);

  dynamic_cast<Vst3Instance&>(*instance).performEdit(kLatencyParam, 0.3);
  std::vector<float> plane(512, 0.5f);
  float* planes[] = {plane.data()};
  instance->process(planes, 512, 0);  // the processor announces its new latency from here

  expect(eventually([&] { return instance->latencySamples() == 300; }), "the latency change never arrived");
  // Output parameters are collected on a timer of the main loop.
  ControllerReport report;
  expect(eventually([&] { return controllerReport(*instance, report) && report.peak != 0; }), "no Peak report");
  expect(report.latencyMessages == 1, "messages: " + std::to_string(report.latencyMessages));
  expect(report.messagesOnInitThread, "a message reached the controller off the main thread");
  expect(report.peak == 0.5, "the Peak output was not forwarded: " + std::to_string(report.peak));
  instance.reset();
  finish(true, "done");
}

TEST(Vst3MainThread, AudioThreadMessagesAndOutputsReachTheControllerOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread(driveFromAnotherThread).detach();
        runMainLoop();
      },
      testing::ExitedWithCode(0), "done");
}

// Editor requests arrive from the server thread faster than the main thread answers them;
// each must end with its own callback, once, on the main thread.
void requestEditorsFromAnotherThread(std::thread::id mainThread) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createPlugin(testPluginId(kGainClassId), error);
  expect(instance != nullptr, error);
  expect(instance->prepare(48000, 512, 2, 2, error), error);
  PluginEditor* editor = instance->editor();
  expect(editor != nullptr, "a VST 3 plugin offers no editor extension");
  constexpr int kRequests = 200;
  std::vector<std::atomic<int>> calls(kRequests);
  std::atomic<bool> offMainThread{false};
  for (int i = 0; i < kRequests; ++i) {
    editor->openEditor("LM Gain", [&, i] {
      calls[i]++;
      if (std::this_thread::get_id() != mainThread) offMainThread = true;
    });
  }
  auto allCalledOnce = [&] {
    for (const auto& count : calls)
      if (count != 1) return false;
    return true;
  };
  expect(eventually(allCalledOnce), "some request's callback ran more or less than once");
  expect(!offMainThread, "a callback ran off the main thread");
  instance.reset();
  finish(true, "done");
}

TEST(Vst3MainThread, EveryEditorRequestEndsWithItsOwnCallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread(requestEditorsFromAnotherThread, std::this_thread::get_id()).detach();
        runMainLoop();
      },
      testing::ExitedWithCode(0), "done");
}

}  // namespace
}  // namespace lm::test
