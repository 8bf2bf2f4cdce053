/*
 * Converts a clock record to seconds. Example: 48 kHz, latency 1024, played 48000, full, 10 ms
 * later: 48000 + 480 frames less 1024 is 47456, or 0.9887 s.
 */
#include "audio/stream_clock.h"

#include <algorithm>

namespace lm {
namespace {

constexpr double kExtrapolationPeriods = 4;
constexpr uint32_t kAssumedLatencyFrames = 512;

}  // namespace

double clockSeconds(const ClockRecord& record, int64_t now, double sampleRate, uint32_t latencyFrames) {
  double frames = double(record.played);
  if (record.full && record.when > 0) {
    const double limit = kExtrapolationPeriods * (latencyFrames ? latencyFrames : kAssumedLatencyFrames);
    frames += std::clamp(double(now - record.when) / 1e9 * sampleRate, 0.0, limit);
  }
  return std::max(double(record.start), frames - latencyFrames) / sampleRate;
}

}  // namespace lm
