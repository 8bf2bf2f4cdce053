/*
 * Carries control values between a UI and the consuming side. Fixed-size Change records travel
 * through a ring, and published values come back through atomics. write enqueues and counts into
 * changesWritten_. apply drains the ring into the caller's vector and counts into changesApplied_.
 * publish stores the values and then releases that count. forEachChange compares the published
 * values with told_ and holds inputs back until both counts match.
 */
#include "plugins/lv2/lv2_ui_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lm {
namespace {

// Room for thousands of changes: far more than a UI makes between two blocks.
constexpr size_t kRingBytes = 1 << 15;

}  // namespace

// controlOf_ starts at -1 for every port, so write rejects ports that are not controls;
// changeBuffer_ holds exactly one Change, the only record ever written.
Lv2UiControls::Lv2UiControls(const Lv2PortSet& ports)
    : controlOf_(ports.ports.size(), -1), changes_(kRingBytes), changeBuffer_(sizeof(Change)) {
  for (const Lv2Port& port : ports.ports) {
    if (port.kind != Lv2PortKind::ControlIn && port.kind != Lv2PortKind::ControlOut) continue;
    controlOf_[port.index] = int32_t(controls_.size());
    controls_.push_back({port.index, port.kind == Lv2PortKind::ControlIn, port.minimum, port.maximum});
  }
  published_ = std::make_unique<std::atomic<float>[]>(controls_.size());
  // Defaults are published at first, and told_ starts empty, so the first forEachChange tells
  // every control.
  for (size_t i = 0; i < controls_.size(); ++i) published_[i].store(ports.ports[controls_[i].index].defaultValue);
  told_.resize(controls_.size());
}

void Lv2UiControls::write(uint32_t port, float value) {
  // A rejected write is not counted in changesWritten_, so it never keeps settled() false.
  if (port >= controlOf_.size() || controlOf_[port] < 0 || !controls_[size_t(controlOf_[port])].input) return;
  const Change change{port, value};
  // A dropped change is neither counted nor recorded in told_, so the UI is later told the value
  // actually in force.
  if (!changes_.write(&change, sizeof change)) return;
  ++changesWritten_;
  told_[size_t(controlOf_[port])] = value;  // the UI shows it already
}

void Lv2UiControls::forEachChange(const std::function<void(uint32_t port, float value)>& tell) {
  // Read once, so every input in this pass is judged by the same answer.
  const bool inputsSettled = settled();
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].input && !inputsSettled) continue;
    const float value = published_[i].load(std::memory_order_relaxed);
    // NaN never equals NaN, so without the isnan test a NaN output would be told again on every
    // call.
    if (told_[i] && (*told_[i] == value || (std::isnan(*told_[i]) && std::isnan(value)))) continue;
    told_[i] = value;
    tell(controls_[i].index, value);
  }
}

void Lv2UiControls::forgetTold() { std::fill(told_.begin(), told_.end(), std::nullopt); }

void Lv2UiControls::apply(std::vector<float>& controls) {
  uint32_t size = 0;
  while (changes_.read(changeBuffer_, size)) {
    Change change;
    std::memcpy(&change, changeBuffer_.data(), sizeof change);
    // The lookup is valid because write only enqueues control inputs.
    const Control& control = controls_[size_t(controlOf_[change.port])];
    // NaN is no value; the range keeps the plugin's promise that inputs stay inside it.
    if (!std::isnan(change.value))
      controls[change.port] = control.minimum <= control.maximum
                                  ? std::clamp(change.value, control.minimum, control.maximum)
                                  : change.value;
    // Counted even for a NaN, so the applied count can still reach changesWritten_.
    ++changesApplied_;
  }
}

void Lv2UiControls::publish(const std::vector<float>& controls) {
  for (size_t i = 0; i < controls_.size(); ++i) published_[i].store(controls[controls_[i].index], std::memory_order_relaxed);
  // After the values: whoever sees this count sees values at least this new.
  publishedApplied_.store(changesApplied_, std::memory_order_release);
}

}  // namespace lm
