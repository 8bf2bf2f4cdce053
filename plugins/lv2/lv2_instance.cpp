// Life of an Lv2Instance: the factory, instantiation and teardown.
#include "plugins/lv2/lv2_instance.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>

#include "plugins/lv2/lv2_editor.h"
#include "plugins/lv2/lv2_format.h"
#include "plugins/lv2/lv2_id.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

// The rate a plugin is instantiated at before its first prepare names the real one.
constexpr double kInitialSampleRate = 48000;

// Takes ownership of node and frees it after copying its text; a null node gives an empty string.
std::string stringOf(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

// Keeps the plugin's library loaded for the rest of the process, as VST 3 modules are: lilv
// unloads it with the last instance, and plugins whose static state does not survive being
// unloaded and loaded again then crash on their next instance (and what such a library holds
// at unload is lost to leak checkers).
void keepLibraryResident(const LilvPlugin* plugin) {
  // The parsed local path is allocated by lilv and freed with lilv_free; when no path comes back,
  // nothing is pinned.
  char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
  if (!path) return;
  // RTLD_NODELETE keeps the library mapped even after this dlclose, so the extra reference needs
  // no later bookkeeping.
  if (void* handle = dlopen(path, RTLD_NOW | RTLD_NODELETE)) dlclose(handle);
  lilv_free(path);
}

}  // namespace

// The editor host gets a callback rather than the instance, because prepare replaces instance_ on
// a rate change; the callback reads instance_ and instanceRate_ each time it is called.
Lv2Instance::Lv2Instance(const LilvPlugin* plugin, const Lv2Nodes& nodes)
    : plugin_(plugin),
      name_(stringOf(lilv_plugin_get_name(plugin))),
      vendor_(stringOf(lilv_plugin_get_author_name(plugin))),
      ports_(readLv2Ports(plugin, nodes)),
      sequenceType_(lv2Urid(LV2_ATOM__Sequence)),
      chunkType_(lv2Urid(LV2_ATOM__Chunk)),
      uiControls_(ports_),
      editor_(makeLv2EditorHost(plugin, name_, ports_, uiControls_,
                                [this] { return Lv2UiTarget{instance_, instanceRate_}; })) {
  // Each of the four vectors gets one slot per port, so port.index addresses them directly; only
  // the slots that match a port's kind get storage below.
  controls_.resize(ports_.ports.size());
  buffers_.resize(ports_.ports.size());
  atoms_.resize(ports_.ports.size());
  outputs_.resize(ports_.ports.size());
  for (const Lv2Port& port : ports_.ports) {
    switch (port.kind) {
      case Lv2PortKind::ControlIn: controls_[port.index] = port.defaultValue; break;
      case Lv2PortKind::AtomIn:
      // A capacity in bytes becomes uint64_t words, plus one. For example, 8192 bytes gives 1025
      // words (8200 bytes), which leaves exactly 8192 after the 8-byte atom header that run
      // writes.
      case Lv2PortKind::AtomOut: atoms_[port.index].resize(port.atomCapacity / sizeof(uint64_t) + 1); break;
      case Lv2PortKind::CvIn:
      case Lv2PortKind::CvOut:
      // Audio inputs get nothing here, because they are connected per block to the planes or to
      // silence_.
      case Lv2PortKind::Other: buffers_[port.index].resize(kMaxBlockLength); break;
      case Lv2PortKind::AudioOut: outputs_[port.index].resize(kMaxBlockLength); break;
      default: break;
    }
  }
  // resize zero-fills both; nothing in this code writes silence_, so side-chains and the latency
  // probe read zeros.
  silence_.resize(kMaxBlockLength);
  monoInput_.resize(kMaxBlockLength);
}

Lv2Instance::~Lv2Instance() {
  runOnUi([this] {
    editor_.reset();
    freeInstance();
  });
}

bool Lv2Instance::load(double sampleRate, std::string& error) {
  bool loaded = false;
  runOnUi([&] { loaded = instantiate(sampleRate, error); });
  return loaded;
}

bool Lv2Instance::instantiate(double sampleRate, std::string& error) {
  LM_REQUIRE_MAIN_THREAD();
  // Each instantiation gets a new worker and feature set, since the features refer to the worker;
  // both are released in freeInstance, or below on failure.
  worker_ = std::make_unique<Lv2Worker>();
  features_ = std::make_unique<Lv2Features>(sampleRate, kMaxBlockLength, scratchFolder_, *worker_);
  withLv2World([&](LilvWorld*, const Lv2Nodes&) {
    // The library is pinned before lilv loads it for instantiation.
    keepLibraryResident(plugin_);
    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_->forInstantiate());
  });
  if (!instance_) {
    error = "The plugin failed to initialise";
    // On failure, instance_ stays null and the worker and features are dropped, leaving the object
    // as it was before load.
    worker_.reset();
    features_.reset();
    return false;
  }
  instanceRate_ = sampleRate;
  // The worker interface is null when the plugin offers none, and it is passed to attach as it is.
  worker_->attach(static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface)),
                  lilv_instance_get_handle(instance_));
  // Audio ports are left out, because connectAudio connects them at each block to the planes at
  // the current offset.
  connectFixedPorts();
  return true;
}

void Lv2Instance::freeInstance() {
  LM_REQUIRE_MAIN_THREAD();
  // Returns at once when nothing was instantiated, so teardown after a failed load does nothing
  // here.
  if (!instance_) return;
  // A plugin is deactivated before it is freed, and active_ is cleared for the next
  // instantiateAndActivate.
  if (active_) lilv_instance_deactivate(instance_);
  active_ = false;
  worker_.reset();  // its thread must not call into the plugin once it is gone
  withLv2World([&](LilvWorld*, const Lv2Nodes&) { lilv_instance_free(instance_); });
  instance_ = nullptr;
  // The features go last, because the instance may use what they point at until lilv_instance_free
  // returns.
  features_.reset();
}

void Lv2Instance::connectFixedPorts() {
  for (const Lv2Port& port : ports_.ports) {
    void* buffer = nullptr;
    switch (port.kind) {
      case Lv2PortKind::ControlIn:
      case Lv2PortKind::ControlOut: buffer = &controls_[port.index]; break;
      case Lv2PortKind::AtomIn:
      case Lv2PortKind::AtomOut: buffer = atoms_[port.index].data(); break;
      case Lv2PortKind::CvIn:
      case Lv2PortKind::CvOut:
      case Lv2PortKind::Other: buffer = buffers_[port.index].data(); break;
      case Lv2PortKind::AudioIn:
        // Side-chain inputs always read silence; main audio inputs and all audio outputs are
        // connected per block instead.
        if (port.sideChain) buffer = silence_.data();
        break;
      default: break;
    }
    if (buffer) lilv_instance_connect_port(instance_, port.index, buffer);
  }
}

std::unique_ptr<PluginInstance> createLv2Plugin(const std::string& id, std::string& error) {
  std::string uri;
  // lv2UriFromId sets the error itself.
  if (!lv2UriFromId(id, uri, error)) return nullptr;
  std::unique_ptr<Lv2Instance> instance;
  withLv2World([&](LilvWorld* world, const Lv2Nodes& nodes) {
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    // The URI is looked up in the world's full plugin list; a URI the world does not know leaves
    // instance null.
    if (plugin) instance = std::make_unique<Lv2Instance>(plugin, nodes);
  });
  if (!instance) {
    error = "Plugin is not installed on this computer";
    return nullptr;
  }
  // A failed load destroys the instance, whose destructor runs freeInstance; that call returns at
  // once because instance_ is null.
  if (!instance->load(kInitialSampleRate, error)) return nullptr;
  return instance;
}

}  // namespace lm
