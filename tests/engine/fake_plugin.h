#pragma once
// In-process plugins for engine tests: per-channel gains, an honest latency (the output really
// is that late), decoders that turn input 0 into N distinct outputs, and failures on demand.

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/delay_line.h"
#include "engine/engine.h"
#include "plugins/plugin_editor.h"
#include "plugins/plugin_instance.h"

namespace lm::test {

struct FakeConfig {
  float gain = 1.0f;
  std::vector<float> channelGains{};  // per plugin channel, overrides gain where given
  uint32_t latency = 0;
  // Decoder: `outputs` channels, output k = (k + 1) * gain * input 0.
  uint32_t decoderOutputs = 0;
  bool failPrepare = false;
  bool refuseState = false;
};

// What happened to the fakes, in order ("create A", "prepare A 2>2", "closeEditor A",
// "destroy A", ...), with the instance ids numbered per plugin id as A#1, A#2.
class FakePlugin;
struct FakeLog {
  std::vector<std::string> events;
  std::vector<FakePlugin*> live;
  int count(const std::string& event) const;
};

class FakePlugin : public PluginInstance, public PluginEditor {
 public:
  FakePlugin(std::string id, int serial, FakeConfig config, FakeLog& log);
  ~FakePlugin() override;

  std::string name() const override { return "Fake " + id_; }
  std::string vendor() const override { return "Fakes Inc"; }
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override;
  void process(float* const* planes, uint32_t frames, double timelinePos) override;
  uint32_t outChannels() const override { return outChannels_; }
  uint32_t latencySamples() const override {
    ++latencyQueries_;
    return latency_.load();
  }
  void reset() override;
  bool stereoFallback() const override { return false; }
  std::string getState() override { return state_; }
  bool setState(const std::string& state, std::string& error) override;
  PluginEditor* editor() override { return this; }
  void openEditor(const std::string&, std::function<void()>) override {}
  void closeEditor() override;
  bool editorTopLeft(int&, int&) override { return false; }
  void setEditorTopLeft(int, int) override {}
  void setOffline(bool offline) override { offline_ = offline; }
  void setTrackName(const std::string& name) override { trackName_ = name; }
  void setLayout(const std::string& layout) override { layout_ = layout; }
  void setOutLayout(const std::string& layout) override { outLayout_ = layout; }

  // Changes the reported and the applied latency, as a plugin may while streaming.
  void changeLatency(uint32_t samples);
  // Makes the next prepare fail, as after a format the plugin does not support.
  void failNextPrepare() { config_.failPrepare = true; }

  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  bool offline() const { return offline_; }
  const std::string& layout() const { return layout_; }
  const std::string& outLayout() const { return outLayout_; }
  const std::string& trackName() const { return trackName_; }
  const std::string& state() const { return state_; }
  uint32_t inChannels() const { return inChannels_; }
  // Frames and positions of the calls so far (the first 16 are kept).
  size_t calls() const { return calls_; }
  uint32_t framesOfCall(size_t call) const { return frames_[call]; }
  double positionOfCall(size_t call) const { return positions_[call]; }
  // How often the latency was asked for.
  size_t latencyQueries() const { return latencyQueries_; }
  // The first sample of each plane as the plugin received it on its last call.
  float lastInput(uint32_t channel) const { return lastInput_[channel]; }

 private:
  void resizeDelays();

  std::string id_;
  std::string label_;  // id#serial, naming this instance in the log
  FakeConfig config_;
  FakeLog& log_;
  std::atomic<uint32_t> latency_;
  mutable std::atomic<size_t> latencyQueries_{0};
  bool prepared_ = false;
  bool offline_ = false;
  uint32_t inChannels_ = 0;
  uint32_t outChannels_ = 0;
  std::string layout_, outLayout_, trackName_, state_;
  std::array<DelayLine, kMaxChainChannels> delays_;
  std::array<float, kMaxChainChannels> lastInput_{};
  size_t calls_ = 0;
  std::array<uint32_t, 16> frames_{};
  std::array<double, 16> positions_{};
};

// Hands out fakes for registered ids, checked as createPlugin checks in debug builds, and
// everything else to createPlugin.
class FakeHost {
 public:
  void add(const std::string& id, FakeConfig config = {}) { configs_[id] = std::move(config); }
  // An id whose creation fails with `error` (possibly empty).
  void addFailing(const std::string& id, const std::string& error) { failing_[id] = error; }
  PluginFactory factory();
  // The live instance created for `id` most recently, or null.
  FakePlugin* live(const std::string& id) const;

  FakeLog log;

 private:
  std::map<std::string, FakeConfig> configs_;
  std::map<std::string, std::string> failing_;
  std::map<std::string, int> created_;
};

}  // namespace lm::test
