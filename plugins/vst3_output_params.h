#pragma once
// Carries the plugin's output parameters (meters, gain reduction) from the audio thread to
// its controller on the main thread. The audio thread neither blocks, allocates nor wakes
// anybody: values gather in a fixed table, latest value per parameter, and the main thread
// collects them on a timer.

#include <array>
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
  void close() { mutex_.unlock(); }

  // Main thread: takes what has gathered since the last call.
  size_t take(std::array<Entry, kCapacity>& out);

 private:
  std::mutex mutex_;
  std::array<Entry, kCapacity> entries_{};
  size_t count_ = 0;
};

}  // namespace lm
