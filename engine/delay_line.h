#pragma once
// Circular delay lines for latency compensation. A line of length L returns every sample L
// samples after it went in; length 0 passes samples through. Lines keep room to lengthen
// without allocating.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lm {

// Room a delay line keeps beyond its length, so that a plugin latency rising while streaming
// lengthens lines on the audio thread without allocating. 8192 samples (about 170 ms at
// 48 kHz) exceed the look-ahead of common limiters and the latency of most linear-phase
// filters, at 32 KB per line. A line that outgrows its room allocates once, with this much
// room again; the engine renews the room whenever its chains or its format change.
inline constexpr uint32_t kDelayHeadroom = 8192;

struct DelayLine {
  std::vector<float> buf;  // its size is the delay in samples
  uint64_t pos = 0;

  // In place: each sample comes out of the line and is replaced by the sample it holds.
  void run(float* samples, uint32_t frames) {
    if (!buf.empty()) runDelayed(samples, frames);
  }
  // A new length restarts the line as zeros; the same length keeps its contents. Allocates
  // only when the length outgrows the room the line has.
  void setLength(uint32_t length);
  // Makes room for kDelayHeadroom samples more than the length.
  void reserveHeadroom();
  // Zeros, position 0, length unchanged.
  void clear();

 private:
  void runDelayed(float* samples, uint32_t frames);
};

struct MultiDelay {
  std::vector<DelayLine> lines;  // line k serves plane k

  // Resizes to `count` lines; lines that change length restart as zeros, lines that keep it
  // keep their contents so that unchanged delays do not click.
  void setLength(uint32_t length, size_t count);
  void reserveHeadroom();
  // Line k over planes[k] for every line. Inline: it runs for every chain in every block, and
  // its lines are mostly empty.
  void run(float* const* planes, uint32_t frames) {
    for (size_t k = 0; k < lines.size(); ++k) lines[k].run(planes[k], frames);
  }
  void clear();
};

}  // namespace lm
