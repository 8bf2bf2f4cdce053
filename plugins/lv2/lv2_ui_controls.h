#pragma once
// Control values between an LV2 plugin's UI on the main thread and its audio call, with no lock
// on the audio side. Values the UI sets travel in a single-producer, single-consumer ring that
// the audio side drains before each run; after each run the audio side publishes every control
// port's value (outputs, and inputs set by a state or by the UI) into atomics, and the UI side
// tells the UI each value that differs from what it last saw. The consuming side is the audio
// thread or a thread holding the instance's run lock, never two at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/lv2/lv2_ports.h"
#include "plugins/lv2/lv2_worker.h"

namespace lm {

class Lv2UiControls {
 public:
  // [any thread] For the control ports of `ports`.
  explicit Lv2UiControls(const Lv2PortSet& ports);
  Lv2UiControls(const Lv2UiControls&) = delete;
  Lv2UiControls& operator=(const Lv2UiControls&) = delete;

  // [main thread] The UI set a control input to `value`; ignored for other ports, and dropped
  // when the audio side is so far behind that the ring is full.
  void write(uint32_t port, float value);
  // [main thread] Calls tell(port, value) for each control port whose published value differs
  // from what the UI last saw. Inputs wait until the UI's own changes have all been applied, so
  // an older value never overtakes the one the UI shows.
  void forEachChange(const std::function<void(uint32_t port, float value)>& tell);
  // [main thread] A new UI has seen nothing: every value is told again.
  void forgetTold();
  // [main thread] Whether every change the UI made has been applied and published; the
  // consuming side's writes of them are then visible to the caller.
  bool settled() const { return publishedApplied_.load(std::memory_order_acquire) == changesWritten_; }

  // [consuming side] Applies the UI's values to `controls` (by port index), clamped to the
  // ports' ranges.
  void apply(std::vector<float>& controls);
  // [consuming side] Publishes `controls` after a run or a restore.
  void publish(const std::vector<float>& controls);

 private:
  struct Control {
    uint32_t index;
    bool input;
    float minimum;
    float maximum;
  };
  struct Change {
    uint32_t port;
    float value;
  };

  std::vector<Control> controls_;
  std::vector<int32_t> controlOf_;  // by port index: the position in controls_, or -1
  Lv2MessageRing changes_;
  std::vector<uint8_t> changeBuffer_;  // the consuming side's
  uint64_t changesApplied_ = 0;        // the consuming side's count, published with the values
  std::unique_ptr<std::atomic<float>[]> published_;  // by position in controls_
  std::atomic<uint64_t> publishedApplied_{0};
  // Main thread.
  uint64_t changesWritten_ = 0;
  std::vector<std::optional<float>> told_;  // by position in controls_
};

}  // namespace lm
