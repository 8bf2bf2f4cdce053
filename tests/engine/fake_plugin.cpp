/*
 * Implements the in-process fakes: each FakePlugin writes its create, prepare, reset, closeEditor
 * and destroy events into a shared FakeLog and sits in the log's live list while it exists.
 * process applies either per-channel gains or a decoder spread of plane 0, then runs each output
 * plane through a DelayLine as long as the current latency, so the reported latency is what the
 * audio really shows. FakeHost's factory checks failing ids first, then registered configs, and
 * hands any other id to createPlugin.
 */
#include "tests/engine/fake_plugin.h"

#include <algorithm>

#include "plugins/checked_plugin.h"

namespace lm::test {

int FakeLog::count(const std::string& event) const {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

FakePlugin::FakePlugin(std::string id, int serial, FakeConfig config, FakeLog& log)
    : id_(std::move(id)),
      label_(id_ + "#" + std::to_string(serial)),
      config_(std::move(config)),
      log_(log),
      latency_(config_.latency) {
  log_.events.push_back("create " + label_);
  log_.live.push_back(this);
}

FakePlugin::~FakePlugin() {
  log_.events.push_back("destroy " + label_);
  // The constructor added this instance, so find lands on it.
  log_.live.erase(std::find(log_.live.begin(), log_.live.end(), this));
}

bool FakePlugin::prepare(double, uint32_t, uint32_t inChannels, uint32_t outChannels,
                         std::string& error) {
  log_.events.push_back("prepare " + label_ + " " + std::to_string(inChannels) + ">" +
                        std::to_string(outChannels));
  // Cleared first so a failed prepare leaves process doing nothing.
  prepared_ = false;
  if (config_.failPrepare) {
    error = "Cannot prepare";
    return false;
  }
  inChannels_ = std::clamp<uint32_t>(inChannels, 1, kMaxChainChannels);
  // A decoder's output count ignores the requested one: decoderOutputs 2 with outChannels 6 gives
  // 2.
  outChannels_ = config_.decoderOutputs != 0 ? config_.decoderOutputs
                                             : std::clamp<uint32_t>(outChannels, 1, kMaxChainChannels);
  prepared_ = true;
  // Lines get the current latency; an unchanged length keeps what they hold.
  resizeDelays();
  return true;
}

void FakePlugin::process(float* const* planes, uint32_t frames, double timelinePos) {
  // Only the first 16 calls are recorded, but calls_ keeps counting past them.
  if (calls_ < frames_.size()) {
    frames_[calls_] = frames;
    positions_[calls_] = timelinePos;
  }
  ++calls_;
  if (!prepared_ || frames == 0) return;
  for (uint32_t c = 0; c < inChannels_; ++c) lastInput_[c] = planes[c][0];
  if (config_.decoderOutputs != 0) {
    // Outputs are written from the last down, so input 0 is read before it is overwritten.
    for (uint32_t k = outChannels_; k-- > 0;) {
      // With gain 1, output 1 is 2 times input 0 and output 0 is 1 times it.
      const float scale = static_cast<float>(k + 1) * config_.gain;
      for (uint32_t j = 0; j < frames; ++j) planes[k][j] = planes[0][j] * scale;
    }
  } else {
    for (uint32_t c = 0; c < outChannels_; ++c) {
      // With channelGains {0.5} and gain 2, channel 0 is scaled by 0.5 and every later channel by
      // 2.
      const float gain = c < config_.channelGains.size() ? config_.channelGains[c] : config_.gain;
      for (uint32_t j = 0; j < frames; ++j) planes[c][j] *= gain;
    }
  }
  // The delay runs after the gain, so the output really is latency_ samples late.
  for (uint32_t c = 0; c < outChannels_; ++c) delays_[c].run(planes[c], frames);
}

void FakePlugin::reset() {
  log_.events.push_back("reset " + label_);
  for (DelayLine& line : delays_) line.clear();
}

bool FakePlugin::setState(const std::string& state, std::string& error) {
  if (config_.refuseState) {
    error = "state is not ours";
    return false;
  }
  state_ = state;
  return true;
}

void FakePlugin::closeEditor() { log_.events.push_back("closeEditor " + label_); }

void FakePlugin::changeLatency(uint32_t samples) {
  latency_ = samples;
  // A new length restarts the lines as zeros, so a later impulse arrives exactly `samples` late.
  resizeDelays();
}

void FakePlugin::resizeDelays() {
  for (DelayLine& line : delays_) line.setLength(latency_);
}

PluginFactory FakeHost::factory() {
  return [this](const std::string& id, std::string& error) -> std::unique_ptr<PluginInstance> {
    if (auto failing = failing_.find(id); failing != failing_.end()) {
      error = failing->second;
      return nullptr;
    }
    auto config = configs_.find(id);
    if (config == configs_.end()) return createPlugin(id, error);
    // Serials count per id, so the second instance of "A" is labelled A#2.
    return checkedInThisBuild(std::make_unique<FakePlugin>(id, ++created_[id], config->second, log));
  };
}

FakePlugin* FakeHost::live(const std::string& id) const {
  // Searching from the back returns the most recently created live instance.
  for (auto it = log.live.rbegin(); it != log.live.rend(); ++it) {
    if ((*it)->id() == id) return *it;
  }
  return nullptr;
}

}  // namespace lm::test
