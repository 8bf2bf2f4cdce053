#pragma once
// The state the audio output server's threads share: the frame loop (commands), the status
// thread, the decoder thread and the device's realtime callback. The callback takes no lock:
// it meets the others only through the atomics, the triple buffers, the ring and the meter
// handshake below. Fields without an atomic type are written either by the callback alone, or
// by a control thread while no stream runs (state Idle and inCallback seen false); each says
// which.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/decoder.h"
#include "audio/mixer.h"
#include "audio/spsc_ring.h"
#include "audio/stream_clock.h"
#include "audio/triple_buffer.h"
#include "core/fx_region.h"

namespace lm {

enum StreamState : uint32_t { kIdle = 0, kPriming = 1, kRunning = 2, kEnded = 3 };

inline constexpr uint32_t kFxNoLatencyReported = 0xFFFFFFFF;

// What the system told the device, for the status thread to report.
enum DeviceNotice : uint32_t { kNoNotice = 0, kNoticeStopped = 1, kNoticeRerouted = 2, kNoticeChanged = 3 };

// Peak levels for the meters, handed from the callback to the status thread: the callback
// writes it only while metersReady is false, the status thread reads it only while true.
struct MeterSnapshot {
  uint32_t rows = 0;
  float pre[kMixMaxRows] = {};
  float post[kMixMaxRows] = {};
  uint32_t outs = 0;
  float out[kMixMaxOutputs] = {};
};

struct Shared {
  std::atomic<uint32_t> state{kIdle};      // StreamState; the callback moves it by compare-exchange
  std::atomic<bool> inCallback{false};     // the callback is inside its body
  std::atomic<uint64_t> callbacks{0};      // periods the callback has run, for the stall watch

  // [control thread, stream stopped]
  uint32_t fileChannels = 2;  // samples per frame the decoder writes
  uint32_t mixLanes = 2;      // lanes per frame the mixer sees: max(channels, lanes)
  uint64_t reprimeFrames = 0;
  // [control thread, stream stopped; the callback after an underrun]
  uint64_t prebufferFrames = 0;

  SpscRing ring;  // decoder thread to callback
  Mixer mixer;    // [audio thread; control thread while the callback is outside it]
  std::atomic<bool> decoderDone{false};
  std::atomic<int64_t> primedAt{-1};  // playedFrames at the first frame, taken by the status thread
  std::atomic<bool> endedPending{false};
  std::atomic<uint32_t> xruns{0};     // underruns since the process started

  TripleBuffer<MixTargets> targets;  // frame loop to callback
  TripleBuffer<ClockRecord> clock;   // callback to status thread
  MeterSnapshot meters;
  std::atomic<bool> metersReady{false};

  // [audio thread; control thread while no device runs or no stream plays]
  bool started = false;       // the stream has produced its first frame
  uint64_t playedFrames = 0;  // frames produced since the device was opened
  uint64_t startFrames = 0;   // playedFrames at the stream's first frame
  uint32_t meterFrames = 0;   // frames since the last meter snapshot

  // [control thread, no device running] Set when a device opens.
  std::vector<float> scratch;     // ring frames widened to mixLanes: 512 frames x 128 lanes
  std::vector<float> mixScratch;  // mixer output when the device has other channels: 512 x 32
  uint32_t deviceChannels = 2;
  uint32_t mixChannels = 2;  // device channels clamped to 2..32
  double sampleRate = 48000;
  uint32_t latencyFrames = 0;
  uint32_t periodFrames = 0;  // the device's period as granted

  std::atomic<uint32_t> deviceEvent{kNoNotice};  // DeviceNotice, taken by the status thread

  // The plugin link client (audio/fx_link.h, audio/fx_playback.h).
  // [control thread, stream stopped; read by the status thread]
  FxRegion* fx = nullptr;      // the region the current stream goes through; null without
  uint32_t fxLead = 3;         // blocks to keep in flight
  std::atomic<bool> fxActive{false};   // the callback uses the link; cleared by "fxDetach" or a stall
  std::atomic<bool> fxStalled{false};  // the link was abandoned; taken by the status thread
  std::atomic<bool> fxLatched{false};  // fxLatency holds the host's latency for this stream
  std::atomic<uint32_t> fxLatency{0};  // the host's latency at the stream's first processed block
  // [status thread; control thread while no stream runs] The host latency last reported in an
  // "fxLatency" event for this stream; kFxNoLatencyReported when none or re-armed.
  uint32_t fxReportedLatency = kFxNoLatencyReported;
  // [audio thread while the link is active; control thread while no stream runs]
  uint64_t fxWrite = 0;     // blocks submitted in this stream
  uint64_t fxRead = 0;      // blocks the callback has finished with
  uint32_t fxOffset = 0;    // frames already taken from block fxRead
  bool fxDry = false;       // block fxRead plays its unprocessed copy (it was late)
  double fxTime = 0;        // timeline position written into the next block
  uint32_t fxSkip = 0;      // processed frames still to drop for the host's latency
  bool fxDraining = false;  // the file has ended: only silence is submitted
  bool fxAbandoned = false; // the link stalled: blocks in flight play unprocessed, then the ring
  uint32_t fxTail = 0;      // silent frames submitted since the end of the file
  uint32_t fxLate = 0;      // consecutive blocks the host did not process in time
  // [control thread, no stream running] Each slot's audio as submitted: channels × frames ×
  // slots floats, the copy a late block plays.
  std::vector<float> fxHistory;
};

extern Shared g;

// [any thread] Serialises the commands that change the device or the stream with the status
// thread's passes. Never taken by the callback.
extern std::mutex gStatusMutex;

// [gStatusMutex held] The "gen" of the last "play", and the running decoder.
extern uint32_t gGen;
extern std::unique_ptr<Decoder> gDecoder;

}  // namespace lm
