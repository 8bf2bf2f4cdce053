/*
 * Keeps each output parameter's latest value in a fixed table under one mutex. The audio thread
 * writes between tryOpen and close, and take empties the table.
 */
#include "plugins/vst3_output_params.h"

#include <algorithm>

namespace lm {

void OutputParameterMailbox::put(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) {
  for (size_t i = 0; i < count_; ++i) {
    if (entries_[i].first == id) {
      entries_[i].second = value;
      return;
    }
  }
  // Once 256 distinct ids are held, new ids are dropped until the next take.
  if (count_ < kCapacity) entries_[count_++] = {id, value};
}

size_t OutputParameterMailbox::take(std::array<Entry, kCapacity>& out) {
  std::lock_guard lock(mutex_);
  size_t n = count_;
  std::copy_n(entries_.begin(), n, out.begin());
  count_ = 0;
  return n;
}

}  // namespace lm
