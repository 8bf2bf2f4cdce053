// Saving and restoring an Lv2Instance's settings: lilv's state (control values and the state
// extension's properties) as Turtle text, carried as Base64. Files the plugin keeps with its
// state are copied into a folder of that state's own in the user's data folder, and the text
// names them by their absolute paths there, so a restore finds them wherever the text goes.
#include <lv2/atom/atom.h>

#include <cstring>
#include <memory>
#include <thread>

#include "core/base64.h"
#include "plugins/lv2/lv2_files.h"
#include "plugins/lv2/lv2_instance.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

// The subject of the state description: any URI does, the text holds one state.
constexpr char kStateUri[] = "urn:lm-plugin-host:lv2-state";

using StatePtr = std::unique_ptr<LilvState, decltype(&lilv_state_free)>;

}  // namespace

const void* Lv2Instance::portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
  auto* instance = static_cast<Lv2Instance*>(self);
  for (const Lv2Port& port : instance->ports_.ports) {
    if (port.kind != Lv2PortKind::ControlIn || port.symbol != symbol) continue;
    *size = sizeof(float);
    *type = lv2Urid(LV2_ATOM__Float);
    return &instance->controls_[port.index];
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

void Lv2Instance::setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
  auto* instance = static_cast<Lv2Instance*>(self);
  float number = 0;
  if (type == lv2Urid(LV2_ATOM__Float) && size == sizeof(float)) number = *static_cast<const float*>(value);
  else if (type == lv2Urid(LV2_ATOM__Double) && size == sizeof(double)) number = float(*static_cast<const double*>(value));
  else if ((type == lv2Urid(LV2_ATOM__Int) || type == lv2Urid(LV2_ATOM__Bool)) && size == sizeof(int32_t))
    number = float(*static_cast<const int32_t*>(value));
  else if (type == lv2Urid(LV2_ATOM__Long) && size == sizeof(int64_t)) number = float(*static_cast<const int64_t*>(value));
  else return;
  for (const Lv2Port& port : instance->ports_.ports)
    if (port.kind == Lv2PortKind::ControlIn && port.symbol == symbol) instance->controls_[port.index] = number;
}

std::string Lv2Instance::saveTurtle() {
  LM_REQUIRE_MAIN_THREAD();
  if (!instance_) return "";  // a new rate failed to instantiate it
  std::string folder = makeLv2Folder("lv2-state");
  const char* stateFolder = folder.empty() ? nullptr : folder.c_str();
  std::string turtle;
  withLv2World([&](LilvWorld* world, const Lv2Nodes&) {
    const std::string scratch = scratchFolder_.made();
    const char* scratchFolder = scratch.empty() ? nullptr : scratch.c_str();
    StatePtr state(lilv_state_new_from_instance(plugin_, instance_, lv2UridMap(), scratchFolder, stateFolder,
                                                nullptr, stateFolder, portValue, this, LV2_STATE_IS_POD,
                                                features_->forState()),
                   lilv_state_free);
    if (!state) return;
    char* text = lilv_state_to_string(world, lv2UridMap(), lv2UridUnmap(), state.get(), kStateUri, nullptr);
    if (text) turtle = text;
    lilv_free(text);
  });
  removeLv2FolderIfEmpty(folder);
  return turtle;
}

bool Lv2Instance::restoreTurtle(const std::string& turtle, std::string& error) {
  LM_REQUIRE_MAIN_THREAD();
  if (!instance_) {
    error = "The plugin failed to initialise";
    return false;
  }
  bool restored = false;
  withLv2World([&](LilvWorld* world, const Lv2Nodes&) {
    StatePtr state(lilv_state_new_from_string(world, lv2UridMap(), turtle.c_str()), lilv_state_free);
    const LilvNode* plugin = state ? lilv_state_get_plugin_uri(state.get()) : nullptr;
    if (!plugin) {
      error = "Not an LV2 plugin state";
      return;
    }
    if (!lilv_node_equals(plugin, lilv_plugin_get_uri(plugin_))) {
      error = "The settings belong to another plugin";
      return;
    }
    lilv_state_restore(state.get(), instance_, setPortValue, this, 0, features_->forState());
    restored = true;
  });
  return restored;
}

// A block the audio thread is running may have started before the UI's last changes; it is
// waited for rather than kept out, so the audio side never meets a blocking lock.
void Lv2Instance::settleUiControls() {
  LM_REQUIRE_MAIN_THREAD();
  while (!uiControls_.settled()) {
    std::unique_lock lock(runMutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      uiControls_.apply(controls_);
      uiControls_.publish(controls_);
      return;
    }
    std::this_thread::yield();
  }
}

std::string Lv2Instance::getState() {
  std::string turtle;
  runOnUi([&] {
    settleUiControls();  // a change the user made while nothing played is part of the state
    turtle = saveTurtle();
  });
  return base64Encode(reinterpret_cast<const uint8_t*>(turtle.data()), turtle.size());
}

bool Lv2Instance::setState(const std::string& state, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!base64Decode(state, bytes) || bytes.empty() || std::memchr(bytes.data(), 0, bytes.size())) {
    error = "Not an LV2 plugin state";
    return false;
  }
  std::string turtle(bytes.begin(), bytes.end());
  bool restored = false;
  runOnUi([&] {
    std::lock_guard lock(runMutex_);
    uiControls_.apply(controls_);  // the UI's changes came before the restore
    restored = restoreTurtle(turtle, error);
    if (restored) learnLatency();
    uiControls_.publish(controls_);
  });
  return restored;
}

}  // namespace lm
