#pragma once
// Carries the plugin's output parameters (meters, gain reduction) from the audio thread to
// its controller on the main thread. The audio thread neither blocks nor allocates for each
// block: values gather in a fixed table, latest value per parameter, and one delivery task is
// queued at a time, handing over whatever has gathered when the main thread gets to it.

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include "pluginterfaces/vst/vsttypes.h"

namespace lm {

class OutputParameterMailbox {
 public:
  using Entry = std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>;
  static constexpr size_t kCapacity = 256;

  // Audio thread. False when the main thread holds the table right now; the caller skips this
  // block's values (the next block brings fresher ones).
  bool tryOpen() { return mutex_.try_lock(); }
  // Between tryOpen and close: keeps the latest value of each parameter.
  void put(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
  // Ends the audio thread's turn; true when the caller must queue a delivery.
  bool close();

  // Main thread, inside the queued delivery: takes what has gathered and allows the next.
  size_t take(std::array<Entry, kCapacity>& out);

 private:
  std::mutex mutex_;
  std::array<Entry, kCapacity> entries_{};
  size_t count_ = 0;
  std::atomic<bool> deliveryQueued_{false};
};

}  // namespace lm
