#pragma once
// An LV2 effect driven through PluginInstance. The plugin is instantiated, activated and freed
// on the main thread; its audio call runs on the caller's audio thread with every port
// connected: audio straight to the engine's planes unless the plugin cannot process in place,
// control inputs to values of their own (defaults, clamped to the ranges), and everything else
// to buffers of the instance's. A state restore or a reset meets the audio thread only through
// a try-lock, so a block that comes meanwhile passes through dry. Its editor shows the plugin's
// UI (plugins/lv2/lv2_editor.h); the UI's control changes reach the audio call before its next
// run, and control values go back to the UI, without a lock (plugins/lv2/lv2_ui_controls.h).

#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/editor_host.h"
#include "plugins/lv2/lv2_features.h"
#include "plugins/lv2/lv2_files.h"
#include "plugins/lv2/lv2_ports.h"
#include "plugins/lv2/lv2_ui_controls.h"
#include "plugins/lv2/lv2_worker.h"
#include "plugins/plugin_instance.h"

namespace lm {

class Lv2Instance final : public PluginInstance {
 public:
  // [any thread, inside withLv2World] `plugin` stays valid while the world lives: always.
  Lv2Instance(const LilvPlugin* plugin, const Lv2Nodes& nodes);
  ~Lv2Instance() override;

  // [control thread] Instantiates the plugin for `sampleRate`; false with error set.
  bool load(double sampleRate, std::string& error);

  std::string name() const override { return name_; }
  std::string vendor() const override { return vendor_; }
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override;
  void process(float* const* planes, uint32_t frames, double timelinePos) override;
  uint32_t outChannels() const override { return outChannelCount_; }
  uint32_t latencySamples() const override { return latency_.load(); }
  void reset() override;
  bool stereoFallback() const override { return mode_ == Routing::MonoOnStereo; }
  std::string getState() override;
  bool setState(const std::string& state, std::string& error) override;
  void setOffline(bool offline) override { offline_ = offline; }
  void setLayout(const std::string& layoutName) override { inLayoutName_ = layoutName; }
  void setOutLayout(const std::string& layoutName) override { outLayoutName_ = layoutName; }
  PluginEditor* editor() override { return editor_.get(); }

  // The largest block the plugin is given in one run; longer ones go in pieces.
  static constexpr uint32_t kMaxBlockLength = 4096;
  // The run learnLatency makes.
  static constexpr uint32_t kLatencyProbeFrames = 256;

 private:
  // How the engine's planes meet the plugin's audio ports.
  enum class Routing {
    Direct,        // plane c is input and output port c
    MonoOnStereo,  // a mono plane fed to both inputs of a stereo plugin; its left output back
    MonoToStereo,  // a mono plane into a mono-in, stereo-out plugin, its outputs summed back
  };

  // Main thread: the instance and everything it was given, and the end of both. A UI may hold
  // the instance (instance-access): the editor's view goes before freeInstance.
  bool instantiate(double sampleRate, std::string& error);
  void freeInstance();
  // Main thread, under the run lock: the instance at sampleRate (made when there is none, given
  // state when not empty), activated, its latency learnt; false with error set.
  bool instantiateAndActivate(double sampleRate, const std::string& state, std::string& error);
  // Control thread: the negotiation of a prepare; false with error set.
  bool route(uint32_t inChannels, uint32_t outChannels, std::string& error);
  // Connects the ports whose buffers never move: everything but audio.
  void connectFixedPorts();
  // Audio thread: one run of at most kMaxBlockLength frames at `offset` into the planes.
  void runPiece(float* const* planes, uint32_t offset, uint32_t frames);
  void connectAudio(float* const* planes, uint32_t offset);
  // Audio thread, or the main thread holding runMutex_: one run on the connected audio ports.
  void run(uint32_t frames);
  void readLatency();
  // Main thread, runMutex_ held: an LV2 plugin writes its latency only while it runs, so an
  // active one that reports latency is run once on silence for the engine to know it before
  // the first block, then deactivated and activated again so that run leaves nothing behind.
  void learnLatency();

  // State (lv2_state.cpp). Main thread: the plugin's whole state as lilv's Turtle text, and
  // its restore, for which the caller holds runMutex_.
  std::string saveTurtle();
  bool restoreTurtle(const std::string& turtle, std::string& error);
  // Main thread: the UI's changes in controls_ before they are read.
  void settleUiControls();
  static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
  static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);

  const LilvPlugin* plugin_;
  std::string name_;
  std::string vendor_;
  Lv2PortSet ports_;

  Lv2ScratchFolder scratchFolder_;
  std::unique_ptr<Lv2Worker> worker_;
  std::unique_ptr<Lv2Features> features_;
  LilvInstance* instance_ = nullptr;
  double instanceRate_ = 0;
  bool active_ = false;

  // What the ports are connected to, by port index; each vector is empty for the ports of
  // other kinds. Sized at creation, so processing never allocates.
  std::vector<float> controls_;               // control ports' values
  std::vector<std::vector<float>> buffers_;   // CV and unknown ports: kMaxBlockLength floats
  std::vector<std::vector<uint64_t>> atoms_;  // atom ports, 8-byte aligned as atoms must be
  std::vector<std::vector<float>> outputs_;   // audio outputs, when not connected to the planes
  std::vector<float> silence_;                // every side-chain input
  std::vector<float> monoInput_;              // MonoOnStereo: the plane's copy both inputs read
  LV2_URID sequenceType_ = 0;
  LV2_URID chunkType_ = 0;
  Lv2UiControls uiControls_;
  std::unique_ptr<EditorHost> editor_;  // destroyed on the main thread, before the instance

  std::mutex runMutex_;  // held by prepare, state restore and reset; the audio thread only tries it
  std::atomic<uint32_t> latency_{0};
  Routing mode_ = Routing::Direct;
  uint32_t outChannelCount_ = 0;
  bool prepared_ = false;
  bool offline_ = false;
  std::string inLayoutName_;
  std::string outLayoutName_;
};

}  // namespace lm
