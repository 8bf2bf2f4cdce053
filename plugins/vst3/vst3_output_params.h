#pragma once
// Carries the plugin's output parameters (meters, gain reduction) from the audio thread to
// its controller on the main thread. The audio thread neither blocks, allocates nor wakes
// anybody: values gather in fixed tables, latest value per parameter, and the main thread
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

  // Audio thread: keeps the latest value of each parameter in a table of its own.
  void put(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) { pending_.set(id, value); }
  // Audio thread, after a block's values: hands them to the main thread's table. When the main
  // thread holds that table right now they wait for the next block: plugins that report a
  // value only when it changes must not lose it. False when they wait.
  bool publish();

  // Main thread: takes what has been published since the last call.
  size_t take(std::array<Entry, kCapacity>& out);

 private:
  struct Table {
    // A full table drops only parameters it has not seen yet.
    void set(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    std::array<Entry, kCapacity> entries{};
    size_t count = 0;
  };

  Table pending_;  // the audio thread's own
  std::mutex mutex_;
  Table published_;  // under mutex_
};

}  // namespace lm
