// The checked plugin stops a call that breaks the plugin contract, naming the call and the
// rule, and passes every call that keeps it on to the plugin.
#include "plugins/checked_plugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/thread_checks.h"
#include "tests/support/gain_plugin.h"

namespace lm {
namespace {

// Counts the blocks it is given; its prepare fails while `failPrepare` is set.
class CountingPlugin : public test::GainPlugin {
 public:
  // The plugin holds references to the two Checked fields, so a case can set failPrepare after the
  // plugin is built and read blocks after its calls; the referenced values must outlive the
  // plugin.
  CountingPlugin(bool& failPrepare, int& blocks) : GainPlugin(1.0f), failPrepare_(failPrepare), blocks_(blocks) {}
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override {
    // A failed prepare returns false without forwarding, so CheckedPlugin sees no successful
    // prepare and must stop a later process.
    if (failPrepare_) return false;
    return GainPlugin::prepare(sampleRate, maxFrames, inChannels, outChannels, error);
  }
  void process(float* const* planes, uint32_t frames, double timelinePos) override {
    // Counted before forwarding: blocks above zero shows that a call passed through CheckedPlugin
    // and reached the plugin.
    ++blocks_;
    GainPlugin::process(planes, frames, timelinePos);
  }

 private:
  bool& failPrepare_;
  int& blocks_;
};

// Field order matters: failPrepare and blocks are declared before plugin, so they exist when
// plugin's initializer binds references to them, and they are destroyed after it.
struct Checked {
  bool failPrepare = false;
  int blocks = 0;
  CheckedPlugin plugin{std::make_unique<CountingPlugin>(failPrepare, blocks)};

  bool prepare() {
    std::string error;
    // The rate is 48000 Hz with at most 64 frames and one channel in and out, which matches the
    // single 64-frame plane that process hands over.
    return plugin.prepare(48000, 64, 1, 1, error);
  }
  void process() {
    std::vector<float> plane(64);
    float* planes[] = {plane.data()};
    plugin.process(planes, 64, 0);
  }
  void processOnAudioThread() {
    // Within this scope the thread counts as an audio thread; process requires that, and the
    // configuration calls and getState die under it.
    AudioThreadScope audio;
    process();
  }
  void setState() {
    std::string error;
    // Only the thread rule is tested here, so the state's content and the call's result are
    // ignored.
    plugin.setState("", error);
  }
};

struct Case {
  const char* what;
  std::function<void(Checked&)> calls;
  const char* message;  // what the death prints; null: the calls are allowed
};

// Each case runs on a fresh Checked. A case with a message must die printing it, and a case
// without one must get at least one block through.
const Case kCases[] = {
    {"process before prepare", [](Checked& c) { c.processOnAudioThread(); },
     "process: called before a successful prepare"},
    {"process after a failed prepare",
     [](Checked& c) {
       // A failed prepare leaves the wrapper as unprepared as no prepare at all.
       c.failPrepare = true;
       c.prepare();
       c.processOnAudioThread();
     },
     "process: called before a successful prepare"},
    {"process off an audio thread",
     [](Checked& c) {
       c.prepare();
       c.process();
     },
     "process: called off an audio thread"},
    {"setOffline after prepare, processed without preparing again",
     [](Checked& c) {
       c.prepare();
       // Switching offline after prepare requires a new prepare before the next process.
       c.plugin.setOffline(true);
       c.processOnAudioThread();
     },
     "process: called after setOffline without preparing again"},
    {"setLayout after prepare, processed without preparing again",
     [](Checked& c) {
       c.prepare();
       c.plugin.setLayout("5.1");
       c.processOnAudioThread();
     },
     "process: called after setLayout without preparing again"},
    {"setState on an audio thread",
     [](Checked& c) {
       c.prepare();
       // The scope opens only after prepare, because prepare itself dies on an audio thread.
       AudioThreadScope audio;
       c.setState();
     },
     "setState: called on an audio thread"},
    {"getState on an audio thread",
     [](Checked& c) {
       AudioThreadScope audio;
       c.plugin.getState();
     },
     "getState: called on an audio thread"},
    {"prepare on an audio thread",
     [](Checked& c) {
       AudioThreadScope audio;
       c.prepare();
     },
     "prepare: called on an audio thread"},
    {"setOutLayout on an audio thread",
     [](Checked& c) {
       AudioThreadScope audio;
       c.plugin.setOutLayout("");
     },
     "setOutLayout: called on an audio thread"},
    {"setOffline on an audio thread",
     [](Checked& c) {
       AudioThreadScope audio;
       c.plugin.setOffline(true);
     },
     "setOffline: called on an audio thread"},
    {"reset before prepare", [](Checked& c) { c.plugin.reset(); }, "reset: called before a successful prepare"},
    {"the engine's order for a new insert",
     [](Checked& c) {
       // The configuration calls come before prepare. Processing is allowed again after reset
       // without a new prepare.
       c.plugin.setOffline(false);
       c.plugin.setLayout("5.1");
       c.plugin.setOutLayout("");
       c.prepare();
       c.plugin.setTrackName("Drums");
       c.setState();
       c.processOnAudioThread();
       c.plugin.getState();
       c.plugin.reset();
       c.processOnAudioThread();
     },
     nullptr},
    {"switched offline and prepared again",
     [](Checked& c) {
       c.prepare();
       c.processOnAudioThread();
       // Once the settings change, a second prepare makes process allowed again.
       c.plugin.setOffline(true);
       c.plugin.setLayout("");
       c.plugin.setOutLayout("");
       c.prepare();
       c.processOnAudioThread();
     },
     nullptr},
    {"prepared after a failed prepare",
     [](Checked& c) {
       c.failPrepare = true;
       c.prepare();
       // A successful prepare after a failed one clears the failure.
       c.failPrepare = false;
       c.prepare();
       c.processOnAudioThread();
     },
     nullptr},
    {"re-prepared without any change",
     [](Checked& c) {
       c.prepare();
       // Preparing twice with nothing changed in between is allowed.
       c.prepare();
       c.processOnAudioThread();
     },
     nullptr},
};

TEST(CheckedPluginDeathTest, CallsOutOfContractStopAndTheOthersReachThePlugin) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.message) {
      // EXPECT_DEATH runs its block in a separate process, so each dying case builds its own
      // Checked there.
      EXPECT_DEATH(
          {
            Checked checked;
            c.calls(checked);
          },
          c.message);
    } else {
      Checked checked;
      c.calls(checked);
      // Without this check, an allowed sequence that CheckedPlugin passed over silently would also
      // pass the test.
      EXPECT_GT(checked.blocks, 0);
    }
  }
}

TEST(CheckedPluginDeathTest, DestroyingOnAnAudioThreadStops) {
  // The object is built outside any audio thread scope, so only its destruction inside the scope
  // is under test.
  auto checked = std::make_unique<Checked>();
  EXPECT_DEATH(
      {
        AudioThreadScope audio;
        checked.reset();
      },
      "destructor: called on an audio thread");
}

// checkedInThisBuild wraps the plugin only when LM_THREAD_CHECKS is defined, and otherwise returns
// it as it is. A null plugin gives null in both builds.
TEST(CheckedPlugin, OnlyDebugAndSanitizerBuildsHandOutCheckedPlugins) {
  bool failPrepare = false;
  int blocks = 0;
  std::unique_ptr<PluginInstance> plugin =
      checkedInThisBuild(std::make_unique<CountingPlugin>(failPrepare, blocks));
#ifdef LM_THREAD_CHECKS
  EXPECT_NE(dynamic_cast<CheckedPlugin*>(plugin.get()), nullptr);
#else
  EXPECT_NE(dynamic_cast<CountingPlugin*>(plugin.get()), nullptr);
#endif
  EXPECT_EQ(checkedInThisBuild(nullptr), nullptr);
}

}  // namespace
}  // namespace lm
