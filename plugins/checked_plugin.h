#pragma once
// A plugin seen through the contract of plugins/plugin_instance.h: every call is checked for
// its thread tag and the state it needs before it is passed on, and a broken contract ends the
// process with the call and the rule on standard error. So a caller's mistake that a format
// would silently ignore (a block before prepare, settings restored on the audio thread) stops
// where it is made. createPlugin hands out checked plugins in debug and sanitizer builds
// (LM_THREAD_CHECKS) only; release builds call the formats directly.
//
// "Before prepare" is read as the interface means it: setOffline, setLayout and setOutLayout
// set up the next prepare, so on a prepared plugin they are the start of a re-prepare, and no
// block may be processed until that prepare has come.

#include <memory>
#include <string>

#include "plugins/plugin_instance.h"

namespace lm {

class CheckedPlugin final : public PluginInstance {
 public:
  explicit CheckedPlugin(std::unique_ptr<PluginInstance> plugin);
  ~CheckedPlugin() override;

  std::string name() const override;
  std::string vendor() const override;
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override;
  void process(float* const* planes, uint32_t frames, double timelinePos) override;
  uint32_t outChannels() const override;
  uint32_t latencySamples() const override;
  void reset() override;
  bool stereoFallback() const override;
  std::string getState() override;
  bool setState(const std::string& state, std::string& error) override;
  void setOffline(bool offline) override;
  void setTrackName(const std::string& name) override;
  void setLayout(const std::string& layoutName) override;
  void setOutLayout(const std::string& layoutName) override;
  PluginEditor* editor() override;
  PluginAra* ara() override;

 private:
  enum class Stage {
    kUnprepared,    // created, or the last prepare failed
    kPrepared,      // the last prepare succeeded
    kReconfigured,  // prepared, but set up since for a prepare that has not come yet
  };

  [[noreturn]] void broken(const char* call, const char* rule) const;
  void requireNotAudioThread(const char* call) const;
  void configure(const char* call);

  std::unique_ptr<PluginInstance> plugin_;
  Stage stage_ = Stage::kUnprepared;
  const char* pendingSetting_ = "";  // the call that left the plugin kReconfigured
};

// [any thread] `plugin` behind a CheckedPlugin in builds with LM_THREAD_CHECKS, else `plugin`
// itself; null stays null.
std::unique_ptr<PluginInstance> checkedInThisBuild(std::unique_ptr<PluginInstance> plugin);

}  // namespace lm
