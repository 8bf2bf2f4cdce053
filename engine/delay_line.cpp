#include "engine/delay_line.h"

#include <algorithm>

namespace lm {

void DelayLine::runDelayed(float* samples, uint32_t frames) {
  const size_t length = buf.size();
  // Reading the oldest sample and storing the new one in its place is a swap, done in runs
  // up to the wrap point.
  size_t done = 0;
  while (done < frames) {
    size_t run = std::min<size_t>(frames - done, length - pos);
    std::swap_ranges(samples + done, samples + done + run, buf.begin() + static_cast<ptrdiff_t>(pos));
    done += run;
    pos += run;
    if (pos == length) pos = 0;
  }
}

void DelayLine::clear() {
  std::fill(buf.begin(), buf.end(), 0.0f);
  pos = 0;
}

void DelayLine::setLength(uint32_t length) {
  if (buf.size() == length) return;
  if (length > buf.capacity()) buf.reserve(size_t{length} + kDelayHeadroom);
  buf.assign(length, 0.0f);  // within the capacity: no allocation
  pos = 0;
}

void DelayLine::reserveHeadroom() { buf.reserve(buf.size() + kDelayHeadroom); }

void MultiDelay::setLength(uint32_t length, size_t count) {
  lines.resize(count);
  for (DelayLine& line : lines) line.setLength(length);
}

void MultiDelay::reserveHeadroom() {
  for (DelayLine& line : lines) line.reserveHeadroom();
}

void MultiDelay::clear() {
  for (DelayLine& line : lines) line.clear();
}

}  // namespace lm
