#pragma once
// The least a plugin can be: a gain over however many planes it is prepared for, with no
// latency, no settings and no extension (no editor, no ARA). For engine tests and benchmarks.

#include <string>

#include "plugins/plugin_instance.h"

namespace lm::test {

class GainPlugin : public PluginInstance {
 public:
  explicit GainPlugin(float gain) : gain_(gain) {}
  std::string name() const override { return "Gain"; }
  std::string vendor() const override { return "Tests"; }
  bool prepare(double, uint32_t, uint32_t inChannels, uint32_t, std::string&) override {
    channels_ = inChannels;
    return true;
  }
  // Never inlined, so a benchmark's direct loop runs the same code the engine calls.
  [[gnu::noinline]] void process(float* const* planes, uint32_t frames, double) override {
    for (uint32_t c = 0; c < channels_; ++c) {
      float* plane = planes[c];
      for (uint32_t j = 0; j < frames; ++j) plane[j] *= gain_;
    }
  }
  uint32_t outChannels() const override { return channels_; }
  uint32_t latencySamples() const override { return 0; }
  void reset() override {}
  bool stereoFallback() const override { return false; }
  std::string getState() override { return {}; }
  bool setState(const std::string&, std::string&) override { return true; }
  void setOffline(bool) override {}
  void setLayout(const std::string&) override {}
  void setOutLayout(const std::string&) override {}

 private:
  float gain_;
  uint32_t channels_ = 0;
};

}  // namespace lm::test
