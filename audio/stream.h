#pragma once
// The audio output server's one stream, owned by the server for the life of the process and
// played by whichever device is open: the decoder feeding the ring, the ring, the mixer and
// the targets it takes, the clock and meters handed to the status thread, and the plugin
// link's client while the stream goes through the link. "play" starts it afresh, "stop"
// (and any change of device or FX link region) stops it.
//
// The device's callback takes no lock: it meets the control threads (the frame loop and the
// status thread) only through the atomics, the triple buffers, the ring and the meter
// handshake below. A member without an atomic type is written either by the callback alone,
// or by a control thread while the stream is stopped (state Idle and inCallback seen false);
// each says which.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "audio/fx_client.h"
#include "audio/mix_settings.h"
#include "audio/mixer.h"
#include "audio/spsc_ring.h"
#include "audio/stream_clock.h"
#include "audio/triple_buffer.h"

namespace lm {

class FxLink;

enum StreamState : uint32_t { kIdle = 0, kPriming = 1, kRunning = 2, kEnded = 3 };

// Peak levels for the meters, handed from the callback to the status thread: the callback
// writes it only while metersReady is false, the status thread reads it only while true.
struct MeterSnapshot {
  uint32_t rows = 0;
  float pre[kMixMaxRows] = {};
  float post[kMixMaxRows] = {};
  uint32_t outs = 0;
  float out[kMixMaxOutputs] = {};
};

// What "play" asks for.
struct StreamRequest {
  std::vector<std::string> argv;  // the decoder program and its arguments
  uint32_t channels = 0;          // samples per frame the decoder writes
  uint32_t lanes = 0;             // lanes the mixer sees (at least channels)
  uint32_t gen = 0;
  double prebufferMs = 100;       // at most what the ring holds, about 4 s or more
  bool fx = false;                // through the FX link
  double startFrame = 0;          // timeline position of the first frame, for the plugins
};

class Stream {
 public:
  Stream();
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // [control thread, the stream stopped, no device running] A device of this rate, mixed
  // output count and period is about to start: the mixer reset for the stream's lanes and
  // those outputs, the clock back to 0.
  void prepareForDevice(double rate, uint32_t outputs, uint32_t period);

  // [control thread, statusMutex held, a device prepared] Stops the current stream and starts
  // the requested one in state Priming, through `link` when it asks for it. False with err set
  // when the link cannot take it (FxLink::arm's errors) or the decoder cannot be started (the
  // spawn error); the previous stream has been stopped then.
  bool start(const StreamRequest& request, FxLink& link, std::string& err);

  // [control thread, statusMutex held] Ends the stream: the callback is out of its data once
  // this returns, the decoder is killed and reaped, the ring and the stream's flags are reset
  // and the link client is dropped. Harmless without a stream.
  void stop();

  // [control thread, statusMutex held] The stream leaves the FX link: once this returns the
  // callback plays straight from the ring, from wherever it stands.
  void detachFx();

  // [any thread] What a link client takes from this stream.
  FxFeed fxFeed() { return FxFeed{ring, decoderDone, fileChannels, mixer, xruns}; }

  // [audio thread] Moves the state from `from` to `to` unless a control thread moved it first.
  bool moveState(uint32_t from, uint32_t to) { return state.compare_exchange_strong(from, to); }

  std::atomic<uint32_t> state{kIdle};   // StreamState; the callback moves it by compare-exchange
  std::atomic<bool> inCallback{false};  // the callback is inside the stream's data

  // [control thread, stream stopped]
  uint32_t fileChannels = 2;  // samples per frame the decoder writes
  uint32_t mixLanes = 2;      // lanes per frame the mixer sees: max(channels, lanes)
  uint64_t reprimeFrames = 0;
  // [control thread, stream stopped; the callback after an underrun]
  uint64_t prebufferFrames = 0;
  // [control thread, stream stopped] The open device's, from prepareForDevice.
  double sampleRate = 48000;
  uint32_t mixChannels = 2;
  uint32_t periodFrames = 0;

  SpscRing ring;  // decoder thread to callback
  Mixer mixer;    // [audio thread; control thread while the callback is outside the stream]
  MixSettings mix;  // [frame loop] the last settings, handed to the callback
  std::atomic<bool> decoderDone{false};
  std::atomic<int64_t> primedAt{-1};  // played frames at the first frame, taken by the status thread
  std::atomic<bool> endedPending{false};
  std::atomic<uint32_t> xruns{0};     // underruns since the process started

  TripleBuffer<ClockRecord> clock;  // callback to status thread
  MeterSnapshot meters;
  std::atomic<bool> metersReady{false};

  // [audio thread; control thread while the stream is stopped]
  bool started = false;      // the stream has produced its first frame
  uint64_t startFrames = 0;  // the device's played frames at the stream's first frame
  uint32_t meterFrames = 0;  // frames since the last meter snapshot

  // [statusMutex held] The "gen" of the last "play", and its decoder.
  uint32_t gen = 0;
  std::unique_ptr<Decoder> decoder;
  // [statusMutex held; the callback while the stream runs] The FX link's client while the
  // stream goes through the link, null otherwise: each armed stream gets a fresh one.
  std::unique_ptr<FxClient> fx;
};

}  // namespace lm
