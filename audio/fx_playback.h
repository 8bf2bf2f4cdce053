#pragma once
// The callback's way through the plugin link. Each period it submits the ring's audio to the
// region ahead of need, in blocks of the region's size with the mixer's parameters and the
// timeline position, keeping g.fxLead blocks in flight; then it plays the blocks the host
// has processed, in order:
// - the host's latency, read at the first processed block, is dropped from the start, so
//   the output lines up with the timeline;
// - a block the host has not processed in time plays its unprocessed copy and counts as an
//   xrun (before the stream's first frame the callback waits instead);
// - after the file, silence is submitted until the tail covers the latency the host reports
//   then (no less than the one dropped at the start);
// - a host that stays late for 400 blocks, holds every slot or cuts the region short is
//   abandoned: the blocks in flight play unprocessed, then the stream goes on straight from
//   the ring, and g.fxStalled tells the status thread.
// A slot is written again only once the host and the callback are both done with it. Nothing
// allocates or locks; the one system call is the semaphore post that wakes the host, made
// only when blocks were submitted.

#include <cstdint>

namespace lm {

// What a period that fell short means for the stream.
enum class Shortfall { kNone, kUnderrun, kEnded };

// [audio thread, a stream running with g.fx set and g.fxActive] Plays up to frameCount frames
// through the link into `out` from frame 0 on; returns how many. g.fxActive is clear on
// return when the link was left (detached or abandoned): the rest of the period is the
// ring's.
uint32_t playThroughFx(float* out, uint32_t frameCount);

// [audio thread, after playThroughFx left g.fxActive set, the stream started] Why the period
// fell short: the file and the latency's tail are all played (kEnded), the ring ran dry
// (kUnderrun), or blocks are merely late (kNone).
Shortfall fxShortfall();

}  // namespace lm
