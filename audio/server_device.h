#pragma once
// The audio output server's one output device at a time (core/output_device.h), opened from
// "openDevice" or again from its last request by "play": exclusive where asked for, realtime
// callback priority until the system refuses it once (from then on the highest ordinary one),
// its description for the application, the system's notices, and closing. The device owns the
// callback's state (audio/playback_callback.h), which plays the server's stream.
//
// PulseAudio gives no notice when a sink disappears, so the status thread watches the
// callback's progress (stalled).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/playback_callback.h"
#include "core/json.h"
#include "core/output_device.h"

namespace lm {

class OutputCapture;
class Stream;

// The longest period asked of a device: JACK's largest and beyond what ALSA and PulseAudio
// grant, and far inside the stall watch. A larger request is bounded to it.
inline constexpr uint32_t kMaxPeriodFrames = 8192;

// What "openDevice" asks for.
struct DeviceRequest {
  std::string name;             // exact device name; "" or no match opens the system default
  uint32_t bufferFrames = 128;  // period size; 0 leaves it to the backend, at most kMaxPeriodFrames
  bool exclusive = false;
  bool wide = false;            // the device's own channel count instead of stereo
};

class ServerDevice {
 public:
  // `stream` and `capture` (null without the capture hook) outlive the device.
  ServerDevice(Stream& stream, OutputCapture* capture) : stream_(stream), capture_(capture) {}

  // [frame loop or status thread, statusMutex held] Stops the stream and closes a device that
  // is open, then opens the requested one and starts it; a stream that was playing is reported
  // as a "changed" device. Errors: "No audio output is available", "Could not open the audio
  // output (<reason>)", "Could not start the audio output".
  bool open(const DeviceRequest& request, std::string& err);
  // [frame loop or status thread, statusMutex held] Stops the stream, then the device, and
  // closes it; nothing when no device is open.
  void close();
  // [statusMutex held]
  bool isOpen() const { return device_ != nullptr; }
  // [statusMutex held] The request of the last open ("play" opens the same again).
  const DeviceRequest& lastRequest() const { return lastRequest_; }
  // [statusMutex held, a device open] {"sampleRate", "bufferFrames", "latencyFrames", "name",
  // "backend", "exclusive", "outputs"[, "exclusiveRefused"]}.
  Json describe() const;
  // [statusMutex held] The open device's callback state; null when none is open.
  Playback* playback() const { return playback_; }

  // [status thread, statusMutex held] True when the open device's callback has not run for
  // several seconds: the stream behind it has died without a notice.
  bool stalled();

  // [frame loop] [{"name", "isDefault"}...] in the backend's order. Errors: "No audio output is
  // available", "Could not list audio outputs".
  static bool list(Json& devices, std::string& err);

 private:
  Stream& stream_;
  OutputCapture* const capture_;
  // [statusMutex held]
  std::unique_ptr<OutputDevice> device_;
  Playback* playback_ = nullptr;  // owned by device_
  DeviceRequest lastRequest_;
  bool realtimeRefused_ = false;  // from then on devices ask for the highest ordinary priority
  // Stall watch: the period count last seen and when it last moved.
  uint64_t watchedPeriods_ = 0;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace lm
