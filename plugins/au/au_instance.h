#pragma once
// An Audio Unit effect driven through PluginInstance, on the platform seam of
// plugins/au/au_platform.h. The unit's first input and output bus are negotiated at prepare
// (plugins/au/au_negotiation.h); blocks are copied between the engine's planes and the
// instance's own buffers in the engine's channel order, so the unit never sees the planes.
// Every unit call except the render, reset and latency runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugins/au/au_platform.h"
#include "plugins/editor_host.h"
#include "plugins/plugin_ara.h"
#include "plugins/plugin_instance.h"

namespace lm {

class AUInstance final : public PluginInstance, public PluginAra {
 public:
  // [control thread] Around a unit the platform instantiated.
  AUInstance(AUPlatform& platform, std::unique_ptr<AUUnit> unit);
  ~AUInstance() override;

  std::string name() const override { return name_; }
  std::string vendor() const override { return vendor_; }
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override;
  void process(float* const* planes, uint32_t frames, double timelinePos) override;
  uint32_t outChannels() const override;
  uint32_t latencySamples() const override;
  void reset() override;
  bool stereoFallback() const override { return inChannels_ == 1 && processIn_ == 2; }
  std::string getState() override;
  bool setState(const std::string& state, std::string& error) override;
  void setOffline(bool offline) override { offline_ = offline; }
  void setLayout(const std::string& layoutName) override { inLayoutName_ = layoutName; }
  void setOutLayout(const std::string& layoutName) override { outLayoutName_ = layoutName; }

  // The unit's editor (plugins/au/au_editor.h).
  PluginEditor* editor() override { return editor_.get(); }

  // Only units instantiated for ARA (plugins/au/au_ara.h) have the handle the ARA properties
  // are read through.
  PluginAra* ara() override { return unit_->hasVersion2Handle() ? this : nullptr; }
  const ARA::ARAFactory* araFactory(std::string& error) override;
  // Once bound, the unit follows the render position through its transport-state requests.
  const ARA::ARAPlugInExtensionInstance* bindAra(ARA::ARADocumentControllerRef controller,
                                                 ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                 ARA::ARAPlugInInstanceRoleFlags assignedRoles) override;

 private:
  // Main thread, after the negotiation: readies the unit and allocates its render resources.
  bool startRendering(std::string& error);
  // Audio thread, inside the render: hands the unit its input.
  int32_t pullInput(uint32_t frames, std::span<AUChannelBuffer> buffers);

  AUPlatform& platform_;
  std::unique_ptr<AUUnit> unit_;
  const std::string name_;
  const std::string vendor_;
  std::unique_ptr<EditorHost> editor_;  // destroyed on the main thread
  bool araBound_ = false;
  bool offline_ = false;
  std::string inLayoutName_;
  std::string outLayoutName_;

  // Set by prepare.
  bool prepared_ = false;  // render resources allocated; process runs only then
  double sampleRate_ = 48000;
  uint32_t maxFrames_ = 4096;
  uint32_t inChannels_ = 1;
  uint32_t processIn_ = 0;  // channels of the accepted input format
  uint32_t processOut_ = 0;
  bool convert_ = false;       // the output is not simply the input's channels
  std::vector<int> inOrder_;   // engine input channel -> unit input channel; empty for plain order
  std::vector<int> outOrder_;  // engine output channel -> unit output channel
  std::vector<std::vector<float>> inputBuffers_;
  std::vector<std::vector<float>> outputBuffers_;
  std::vector<AUChannelBuffer> outputList_;
  AUPullInput pullInput_;

  // Processing.
  int64_t position_ = 0;
  uint32_t renderErrors_ = 0;
};

// [any thread] The parsed id of a component the platform has;
// false with "Malformed Audio Unit id: <id>" or "Plugin is not installed on this computer".
bool findAUComponent(AUPlatform& platform, const std::string& id, AudioComponentDescription& description,
                     std::string& error);

// [control thread, never the main thread] The Audio Unit an "au:" id names: instantiated in
// the process, else out of process; null with error.
std::unique_ptr<PluginInstance> createAUPlugin(AUPlatform& platform, const std::string& id, std::string& error);
std::unique_ptr<PluginInstance> createAUPlugin(const std::string& id, std::string& error);  // on auPlatform()

}  // namespace lm
