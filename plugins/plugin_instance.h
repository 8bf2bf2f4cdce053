#pragma once
// The one interface through which the engine, the server and the ARA session drive every
// hosted effect, whatever its format.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lm {

class PluginInstance {
 public:
  virtual ~PluginInstance() = default;

  virtual std::string name() const = 0;
  virtual std::string vendor() const = 0;
  // inChannels/outChannels are clamped to 1..32; the named layouts join the negotiation.
  virtual bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
                       std::string& error) = 0;
  // In place: reads the first inChannels planes, overwrites the first outChannels() planes.
  // A negative timelinePos continues from the previous block.
  virtual void process(float* const* planes, uint32_t frames, double timelinePos) = 0;
  virtual uint32_t outChannels() const = 0;
  virtual uint32_t latencySamples() const = 0;
  virtual void reset() = 0;
  virtual bool stereoFallback() const = 0;
  virtual std::string getState() = 0;
  virtual bool setState(const std::string& state, std::string& error) = 0;
  virtual void openEditor(const std::string& title, std::function<void()> onClosed) = 0;
  virtual void closeEditor() = 0;
  virtual bool editorTopLeft(int& x, int& y) = 0;
  virtual void setEditorTopLeft(int x, int y) = 0;
  virtual void setOffline(bool offline) = 0;
  virtual void setTrackName(const std::string& /*name*/) {}
  virtual void setLayout(const std::string& layoutName) = 0;
  virtual void setOutLayout(const std::string& layoutName) = 0;
};

// "vst3:<bundle path>|<class id>" or "au:<type>:<subtype>:<manufacturer>". A null result
// always comes with a non-empty error.
std::unique_ptr<PluginInstance> createPlugin(const std::string& id, std::string& error);

// The format entry points createPlugin dispatches to.
std::unique_ptr<PluginInstance> createVst3Plugin(const std::string& id, std::string& error);
std::unique_ptr<PluginInstance> createAUPlugin(const std::string& id, std::string& error);

}  // namespace lm
