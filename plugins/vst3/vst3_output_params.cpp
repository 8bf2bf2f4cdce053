/*
 * The audio thread fills its own pending table; publish merges it into the shared table only when
 * try_lock succeeds, and take copies out and empties the shared table under the lock.
 */
#include "plugins/vst3/vst3_output_params.h"

#include <algorithm>

namespace lm {

void OutputParameterMailbox::Table::set(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) {
  // A linear search of at most 256 entries; a repeated id overwrites its value, so only the latest
  // one is kept.
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].first == id) {
      entries[i].second = value;
      return;
    }
  }
  if (count < kCapacity) entries[count++] = {id, value};
}

bool OutputParameterMailbox::publish() {
  if (pending_.count == 0) return true;
  // try_lock keeps the audio thread from waiting; when it fails, pending_ is kept whole for the
  // next call.
  if (!mutex_.try_lock()) return false;
  for (size_t i = 0; i < pending_.count; ++i) published_.set(pending_.entries[i].first, pending_.entries[i].second);
  mutex_.unlock();
  // Cleared only after the merge, so nothing is lost when the lock is missed.
  pending_.count = 0;
  return true;
}

size_t OutputParameterMailbox::take(std::array<Entry, kCapacity>& out) {
  std::lock_guard lock(mutex_);
  size_t n = published_.count;
  std::copy_n(published_.entries.begin(), n, out.begin());
  published_.count = 0;
  return n;
}

}  // namespace lm
