#pragma once
// The mixer settings the application gave last ("mixer"), handed to the callback through a
// triple buffer of targets. Only the frame loop writes them, so no lock is needed.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/mixer.h"
#include "audio/triple_buffer.h"
#include "core/json.h"

namespace lm {

class MixSettings {
 public:
  MixSettings();

  // [frame loop] Reads a "mixer" request; when it is valid it becomes the last settings and
  // goes to the callback. Otherwise false with err set, and nothing changes.
  bool apply(const Json& request, std::string& err);

  // [frame loop] Sends the last settings to the callback again when they were meant for this
  // lane count (a new stream of the same width keeps its mix).
  void republish(uint32_t lanes);

  // [audio thread] The newest targets when new ones were sent since the last call, else null.
  const MixTargets* takeFresh() { return targets_.takeFresh() ? &targets_.current() : nullptr; }

 private:
  void publish();

  // [frame loop]
  std::unique_ptr<MixTargets> last_;
  std::unique_ptr<MixTargets> parsed_;
  TripleBuffer<MixTargets> targets_;  // frame loop to callback
};

}  // namespace lm
