#pragma once
// The one interface through which the engine, the server and the ARA session drive every
// hosted effect, whatever its format. It holds what every plugin has; abilities only some
// plugins have (an editor, ARA) are extensions a plugin may offer (editor(), ara()), so a
// format or a test double implements only what it has.
//
// Every entry point names the thread it may be called on and the state it needs:
//   [main thread]     the process's main thread (ui/main_thread.h);
//   [control thread]  any thread but an audio thread; the call may wait for the main thread,
//                     so it must never be made from a processing thread;
//   [audio thread]    the thread that processes blocks (the server thread for pipe blocks,
//                     the FX link thread for shared memory), with the engine's lock held;
//   [any thread]      anywhere.
// "prepared" means after a successful prepare.

#include <cstdint>
#include <memory>
#include <string>

namespace lm {

class PluginEditor;
class PluginAra;

class PluginInstance {
 public:
  // [control thread] Destroys the plugin's objects on the main thread.
  virtual ~PluginInstance() = default;

  // [any thread]
  virtual std::string name() const = 0;
  virtual std::string vendor() const = 0;

  // [control thread] inChannels/outChannels are clamped to 1..32; the named layouts set before
  // join the negotiation. Re-preparing a prepared plugin is allowed.
  virtual bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
                       std::string& error) = 0;
  // [audio thread, prepared] In place: reads the first inChannels planes, overwrites the first
  // outChannels() planes. A negative timelinePos continues from the previous block.
  virtual void process(float* const* planes, uint32_t frames, double timelinePos) = 0;
  // [any thread] Valid once prepared.
  virtual uint32_t outChannels() const = 0;
  // [any thread] Read by the engine at the start of every block.
  virtual uint32_t latencySamples() const = 0;
  // [control thread, prepared] Clears the plugin's internal audio state (tails, delays).
  virtual void reset() = 0;
  // [any thread] A mono request that had to run as stereo.
  virtual bool stereoFallback() const = 0;
  // [control thread] Settings as Base64 text; setState returns false with error set.
  virtual std::string getState() = 0;
  virtual bool setState(const std::string& state, std::string& error) = 0;

  // [control thread, before prepare] How the next prepare sets the plugin up.
  virtual void setOffline(bool offline) = 0;
  virtual void setTrackName(const std::string& /*name*/) {}
  virtual void setLayout(const std::string& layoutName) = 0;
  virtual void setOutLayout(const std::string& layoutName) = 0;

  // [any thread] Extensions: null when the plugin has not got the ability. A returned pointer
  // lives as long as the plugin.
  virtual PluginEditor* editor() { return nullptr; }
  virtual PluginAra* ara() { return nullptr; }
};

}  // namespace lm
