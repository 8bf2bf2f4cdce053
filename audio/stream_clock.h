#pragma once
// The stream's clock as the status events report it: the callback's record of the frames it
// has produced, turned into seconds of audible output at the moment of the report.

#include <cstdint>

namespace lm {

// The callback's clock, handed to the status thread once per period.
struct ClockRecord {
  uint64_t played = 0;  // frames produced since the device was opened
  uint64_t start = 0;   // `played` at the stream's first frame
  int64_t when = 0;     // steady-clock time of the period, in nanoseconds
  bool full = false;    // the period was produced completely
};

// [any thread] Seconds of audible device time at `now` (steady-clock nanoseconds): the
// record's frames, carried on from its time at the device's rate when its period was full
// (by no more than four latencies, 512 frames standing for an unknown one, so a stalled
// device's clock stops), less the latency, and never before the stream's first frame.
double clockSeconds(const ClockRecord& record, int64_t now, double sampleRate, uint32_t latencyFrames);

}  // namespace lm
