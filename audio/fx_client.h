#pragma once
// The FX link's client: one stream's way through the FX link's region, made by FxLink::arm for
// a stream armed for the link and owned by that stream; a new stream gets a new one, so
// nothing of an earlier stream's progress is left in it.
//
// Each period the callback submits the ring's audio to the region ahead of need, in blocks of
// the region's size with the mixer's parameters and the timeline position, keeping `lead`
// blocks in flight; then it plays the blocks the host has processed, in order:
// - the host's latency, read at the first processed block, is dropped from the start, so
//   the output lines up with the timeline;
// - a block the host has not processed in time plays its unprocessed copy and counts as an
//   xrun (before the stream's first frame the callback waits instead);
// - after the file, silence is submitted until the tail covers the latency the host reports
//   then (no less than the one dropped at the start);
// - a host that stays late for 400 blocks, holds every slot or cuts the region short is
//   abandoned: the blocks in flight play unprocessed, then the stream goes on straight from
//   the ring, and `stalled` tells the status thread.
// A slot is written again only once the host and the callback are both done with it. Nothing
// allocates or locks; the one system call is the semaphore post that wakes the host, made
// only when blocks were submitted.

#include <atomic>
#include <cstdint>

#include "audio/mixer.h"
#include "audio/spsc_ring.h"
#include "core/fx_region.h"

namespace lm {

class LaneOutput;

// What the client takes from its stream, which outlives it: the decoded audio, the mixer whose
// parameters go with each block, and the count its late blocks are added to.
struct FxFeed {
  SpscRing& ring;
  const std::atomic<bool>& decoderDone;
  uint32_t fileChannels;
  const Mixer& mixer;
  std::atomic<uint32_t>& xruns;
};

inline constexpr uint32_t kFxNoLatencyReported = 0xFFFFFFFF;

// What a period that fell short means for the stream.
enum class Shortfall { kNone, kUnderrun, kEnded };

class FxClient {
 public:
  // [control thread] The stream of `feed` through `region` from timeline position `startFrame`,
  // keeping `lead` blocks in flight; `history` holds channels x frames x slots floats, each
  // slot's audio as submitted.
  FxClient(const FxFeed& feed, FxRegion& region, float* history, uint32_t lead, double startFrame)
      : region(region), history(history), lead(lead), time(startFrame), feed_(feed) {}
  FxClient(const FxClient&) = delete;
  FxClient& operator=(const FxClient&) = delete;

  // [audio thread, the stream running and `active`] Plays up to frameCount frames of the
  // stream through the link into `out` from frame 0 on; returns how many. `started`: the
  // stream has produced its first frame. `active` is clear on return when the link was left
  // (detached or abandoned): the rest of the period is the ring's.
  uint32_t play(LaneOutput& output, float* out, uint32_t frameCount, bool started);

  // [audio thread, after play left `active` set, the stream started] Why the period fell
  // short: the file and the latency's tail are all played (kEnded), the ring ran dry
  // (kUnderrun), or blocks are merely late (kNone).
  Shortfall shortfall() const;

  FxRegion& region;
  float* const history;
  const uint32_t lead;  // blocks to keep in flight

  std::atomic<bool> active{true};     // the callback uses the link; cleared by "fxDetach" or a stall
  std::atomic<bool> stalled{false};   // the link was abandoned; taken by the status thread
  std::atomic<bool> latched{false};   // `latency` holds the host's latency for this stream
  std::atomic<uint32_t> latency{0};   // the host's latency at the stream's first processed block
  // [status thread] The host latency last reported in an "fxLatency" event for this stream;
  // kFxNoLatencyReported when none or re-armed.
  uint32_t reportedLatency = kFxNoLatencyReported;

  // [audio thread]
  uint64_t written = 0;    // blocks submitted
  uint64_t read = 0;       // blocks the callback has finished with
  uint32_t offset = 0;     // frames already taken from block `read`
  bool dry = false;        // block `read` plays its unprocessed copy (it was late)
  double time = 0;         // timeline position written into the next block
  uint32_t skip = 0;       // processed frames still to drop for the host's latency
  bool draining = false;   // the file has ended: only silence is submitted
  bool abandoned = false;  // the link stalled: blocks in flight play unprocessed, then the ring
  uint32_t tail = 0;       // silent frames submitted since the end of the file
  uint32_t late = 0;       // consecutive blocks the host did not process in time

 private:
  uint64_t hostConsumed() const { return region.header->consumed.load(std::memory_order_acquire); }
  bool tailFlushed() const;
  bool inFlightFull(uint64_t consumed) const;
  bool fillBlock(float* samples, uint32_t frames, uint32_t lanes);
  float* historyOf(uint64_t block) const;
  void submit();
  void abandon();
  bool enterBlock(bool begun, uint32_t frameCount);

  const FxFeed feed_;
};

}  // namespace lm
