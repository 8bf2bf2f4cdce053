#pragma once
// The state the audio output server's device callback works on, owned by the device (it is
// the device's OutputCallback): the device's layout, the scratch buffers, the frames played
// since the device opened, the periods counted for the stall watch and the system's notices,
// and the server's stream it plays.
//
// Each period it takes the newest mixer targets, plays the stream through the mixer into the
// device buffer once enough is buffered (from the ring, or through the FX link when the
// stream is armed for it: audio/fx_client.h), keeps the clock, detects underruns and the end
// of the stream, and hands meters and clock to the status thread. It never allocates or
// locks; its one system call is the link's semaphore post, which wakes the plugin host.
//
// Priming: output starts once the ring holds the stream's prebufferFrames (or the decoder has
// finished); after an underrun it waits again for reprimeFrames. The callback moves the
// stream's state only by compare-exchange, so a stream that a control thread has just stopped
// stays stopped.

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/lane_output.h"
#include "core/output_device.h"

namespace lm {

class OutputCapture;
class Stream;

// What the system told the device, for the status thread to report.
enum DeviceNotice : uint32_t { kNoNotice = 0, kNoticeStopped = 1, kNoticeRerouted = 2, kNoticeChanged = 3 };

class Playback final : public OutputCallback {
 public:
  // `stream` outlives the playback; `capture` is null without the capture hook.
  Playback(Stream& stream, OutputCapture* capture);

  // [control thread, the device not running, the stream stopped] Sets up for the device: the
  // scratch buffers, mixed outputs (2..32), the stream prepared for its rate, the clock back
  // to 0. Says on standard error what was opened.
  void prepare(const OutputFormat& format) override;
  // [audio thread] Fills `out` with `frames` frames of deviceChannels() interleaved floats.
  void render(float* out, uint32_t frames) override;
  // [notification thread]
  void notice(OutputNotice notice) override;

  // [any thread] Keeps a notice for the status thread ("changed" when a new device replaced
  // one under a stream).
  void postNotice(DeviceNotice notice) { notice_.store(notice); }
  // [status thread] The notice kept last, cleared.
  DeviceNotice takeNotice() { return DeviceNotice(notice_.exchange(kNoNotice)); }
  // [any thread] Periods the callback has run, for the stall watch.
  uint64_t periods() const { return periods_.load(std::memory_order_relaxed); }

  // [any thread, once prepared]
  double sampleRate() const { return sampleRate_; }
  uint32_t deviceChannels() const { return output_.deviceChannels(); }
  uint32_t mixChannels() const { return output_.mixChannels(); }
  uint32_t latencyFrames() const { return latencyFrames_; }
  // [audio thread; control thread while the device is not running] Frames produced since the
  // device was prepared.
  uint64_t playedFrames() const { return playedFrames_; }

 private:
  uint32_t playFromRing(float* out, uint32_t produced, uint32_t frameCount);
  void publishMeters();
  uint32_t playStream(float* out, uint32_t frameCount, uint32_t state, bool& ended);

  Stream& stream_;
  OutputCapture* const capture_;
  std::atomic<uint64_t> periods_{0};
  std::atomic<uint32_t> notice_{kNoNotice};  // DeviceNotice, taken by the status thread

  // [control thread, the device not running] Set by prepare.
  LaneOutput output_;
  std::vector<float> scratch_;  // ring frames widened to the mixer's lanes: 512 frames x 128 lanes
  double sampleRate_ = 48000;
  uint32_t latencyFrames_ = 0;

  // [audio thread; control thread while the device is not running]
  uint64_t playedFrames_ = 0;
};

}  // namespace lm
