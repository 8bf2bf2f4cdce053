#pragma once
// A VST 3 effect driven through PluginInstance. Every call into the plugin except the audio
// call runs on the main thread; the instance is also the component handler the plugin's
// controller reports edits and restart requests to.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/editor_host.h"
#include "plugins/plugin_ara.h"
#include "plugins/plugin_instance.h"
#include "plugins/vst3/vst3_arrangements.h"
#include "plugins/vst3/vst3_connection.h"
#include "plugins/vst3/vst3_output_params.h"
#include "ui/main_thread.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

namespace lm {

class Vst3Instance final : public PluginInstance,
                           public PluginAra,
                           public Steinberg::Vst::IComponentHandler,
                           public Steinberg::Vst::IComponentHandler2 {
 public:
  Vst3Instance(std::shared_ptr<VST3::Hosting::Module> module, VST3::Hosting::ClassInfo classInfo);
  ~Vst3Instance() override;

  // Main thread, once: creates, initialises and connects the plugin's objects.
  bool load(std::string& error);

  std::string name() const override { return classInfo_.name(); }
  std::string vendor() const override { return classInfo_.vendor(); }
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override;
  void process(float* const* planes, uint32_t frames, double timelinePos) override;
  uint32_t outChannels() const override { return outChannelCount_; }
  uint32_t latencySamples() const override { return uint32_t(latency_.load()); }
  void reset() override;
  bool stereoFallback() const override { return inChannels_ == 1 && processChannels_ == 2; }
  std::string getState() override;
  bool setState(const std::string& state, std::string& error) override;
  // The controller's editor (plugins/vst3/vst3_editor.h); null before load.
  PluginEditor* editor() override { return editor_.get(); }
  // Every instance offers ARA; the factory says whether its module has it
  // (plugins/vst3/vst3_ara.cpp), the binding goes through ARA::IPlugInEntryPoint2 of the
  // component.
  PluginAra* ara() override { return this; }
  const ARA::ARAFactory* araFactory(std::string& error) override;
  const ARA::ARAPlugInExtensionInstance* bindAra(ARA::ARADocumentControllerRef controller,
                                                 ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                 ARA::ARAPlugInInstanceRoleFlags assignedRoles) override;
  void setOffline(bool offline) override { offline_ = offline; }
  void setTrackName(const std::string& name) override;
  void setLayout(const std::string& layoutName) override { inLayoutName_ = layoutName; }
  void setOutLayout(const std::string& layoutName) override { outLayoutName_ = layoutName; }

  // IComponentHandler
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
  // IComponentHandler2
  Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
  Steinberg::tresult PLUGIN_API startGroupEdit() override;
  Steinberg::tresult PLUGIN_API finishGroupEdit() override;
  // FUnknown: the owner's unique_ptr decides the lifetime, so there is no counting.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  // Main thread: the negotiation and the start of processing.
  bool prepareOnUi(const ChannelRequest& request, std::string& error);
  // The first bus arrangement pair the plugin takes, if any.
  std::optional<ArrangementPair> negotiate(const std::vector<ArrangementPair>& candidates, int32_t inBuses,
                                           int32_t outBuses);
  // Main thread: stops processing and frees the buffers when prepared.
  void unprepare();
  // Audio thread: gathers the block's output parameters for the controller.
  void forwardOutputParameters();
  // Main thread, on a timer while prepared: hands the gathered values to the controller.
  void deliverOutputParameters();

  std::shared_ptr<VST3::Hosting::Module> module_;
  VST3::Hosting::ClassInfo classInfo_;
  Steinberg::IPtr<Provider> provider_;
  Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
  Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
  Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;

  std::unique_ptr<EditorHost> editor_;  // made by load, destroyed on the main thread

  // Processing.
  Steinberg::Vst::HostProcessData processData_;
  Steinberg::Vst::ParameterChanges inputChanges_;
  Steinberg::Vst::ParameterChanges outputChanges_;
  Steinberg::Vst::ProcessContext context_{};
  std::mutex editMutex_;
  std::vector<std::pair<uint32_t, double>> pendingEdits_;  // guarded by editMutex_
  OutputParameterMailbox outputParams_;
  WatchId outputTimer_ = 0;  // delivers outputParams_ while prepared
  std::atomic<int32_t> latency_{0};
  double sampleRate_ = 48000;
  uint32_t maxFrames_ = 4096;
  uint32_t inChannels_ = 1;
  uint32_t processChannels_ = 0;
  uint32_t outChannelCount_ = 0;
  bool prepared_ = false;
  bool offline_ = false;
  std::string inLayoutName_;
  std::string outLayoutName_;
  int64_t position_ = 0;
  uint32_t processErrors_ = 0;
  Steinberg::Vst::ProcessModes processMode_ = Steinberg::Vst::kRealtime;  // as set up by prepare
};

}  // namespace lm
