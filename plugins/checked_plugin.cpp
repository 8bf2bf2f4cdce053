/*
 * Wraps a PluginInstance and checks each call before forwarding it: the thread through
 * onAudioThread, and the call order through stage_, which prepare sets from its result and
 * configure moves from kPrepared to kReconfigured. process and reset abort through broken when the
 * stage forbids them, and a setting call records its own name in pendingSetting_ for the message.
 * checkedInThisBuild decides whether a plugin gets this wrapper at all.
 */
#include "plugins/checked_plugin.h"

#include <cstdio>
#include <cstdlib>

#include "core/thread_checks.h"

namespace lm {

CheckedPlugin::CheckedPlugin(std::unique_ptr<PluginInstance> plugin) : plugin_(std::move(plugin)) {}

// Destroying from an audio thread aborts before the wrapped plugin is released.
CheckedPlugin::~CheckedPlugin() { requireNotAudioThread("destructor"); }

void CheckedPlugin::broken(const char* call, const char* rule) const {
  // The message reads the wrapped plugin's name, so plugin_ must be non-null; checkedInThisBuild
  // never wraps null.
  std::fprintf(stderr, "%s: %s (plugin %s)\n", call, rule, plugin_->name().c_str());
  std::abort();
}

void CheckedPlugin::requireNotAudioThread(const char* call) const {
  if (onAudioThread()) broken(call, "called on an audio thread");
}

void CheckedPlugin::configure(const char* call) {
  requireNotAudioThread(call);
  // Only a prepared plugin changes stage: an unprepared one stays kUnprepared, and a second
  // setting keeps the first call's name in pendingSetting_.
  if (stage_ == Stage::kPrepared) {
    stage_ = Stage::kReconfigured;
    pendingSetting_ = call;
  }
}

std::string CheckedPlugin::name() const { return plugin_->name(); }

std::string CheckedPlugin::vendor() const { return plugin_->vendor(); }

bool CheckedPlugin::prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
                            std::string& error) {
  requireNotAudioThread("prepare");
  const bool prepared = plugin_->prepare(sampleRate, maxFrames, inChannels, outChannels, error);
  // A failed prepare drops a kPrepared or kReconfigured plugin back to kUnprepared, so process
  // then aborts.
  stage_ = prepared ? Stage::kPrepared : Stage::kUnprepared;
  return prepared;
}

void CheckedPlugin::process(float* const* planes, uint32_t frames, double timelinePos) {
  if (!onAudioThread()) broken("process", "called off an audio thread");
  if (stage_ == Stage::kUnprepared) broken("process", "called before a successful prepare");
  if (stage_ == Stage::kReconfigured) {
    // For example "called after setLayout without preparing again".
    const std::string rule = std::string("called after ") + pendingSetting_ + " without preparing again";
    broken("process", rule.c_str());
  }
  plugin_->process(planes, frames, timelinePos);
}

uint32_t CheckedPlugin::outChannels() const { return plugin_->outChannels(); }

uint32_t CheckedPlugin::latencySamples() const { return plugin_->latencySamples(); }

void CheckedPlugin::reset() {
  requireNotAudioThread("reset");
  // A kReconfigured plugin may still be reset; only one never successfully prepared aborts.
  if (stage_ == Stage::kUnprepared) broken("reset", "called before a successful prepare");
  plugin_->reset();
}

bool CheckedPlugin::stereoFallback() const { return plugin_->stereoFallback(); }

std::string CheckedPlugin::getState() {
  requireNotAudioThread("getState");
  return plugin_->getState();
}

bool CheckedPlugin::setState(const std::string& state, std::string& error) {
  requireNotAudioThread("setState");
  return plugin_->setState(state, error);
}

void CheckedPlugin::setOffline(bool offline) {
  configure("setOffline");
  plugin_->setOffline(offline);
}

void CheckedPlugin::setTrackName(const std::string& name) {
  // The track name does not set up a prepare, so it leaves the stage alone.
  requireNotAudioThread("setTrackName");
  plugin_->setTrackName(name);
}

void CheckedPlugin::setLayout(const std::string& layoutName) {
  configure("setLayout");
  plugin_->setLayout(layoutName);
}

void CheckedPlugin::setOutLayout(const std::string& layoutName) {
  configure("setOutLayout");
  plugin_->setOutLayout(layoutName);
}

PluginEditor* CheckedPlugin::editor() { return plugin_->editor(); }

PluginAra* CheckedPlugin::ara() { return plugin_->ara(); }

std::unique_ptr<PluginInstance> checkedInThisBuild(std::unique_ptr<PluginInstance> plugin) {
#ifdef LM_THREAD_CHECKS
  if (plugin) return std::make_unique<CheckedPlugin>(std::move(plugin));
#endif
  // Without LM_THREAD_CHECKS, or for null, the plugin is returned as it came.
  return plugin;
}

}  // namespace lm
