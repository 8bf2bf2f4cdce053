#pragma once
// The output device, reached through miniaudio: the context (PulseAudio, ALSA, JACK in
// miniaudio's order, or the null backend alone when LM_AUDIO_NULL starts with '1'), the
// choice of device by name, opening (exclusive where the backend has it, with a retry while
// busy; realtime callback priority, falling back to the highest ordinary one when refused),
// its description for the application, system notices, and closing.
//
// Closing always stops the device before uninitialising it: with PulseAudio a device whose
// sink has gone hangs in uninit unless stopped first. PulseAudio also gives no notice when a
// sink disappears, so the status thread watches the callback's progress (deviceStalled).

#include <cstdint>
#include <string>

#include "core/json.h"

namespace lm {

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

// [frame loop or status thread, gStatusMutex held] Stops the stream and closes a device
// that is open, then opens the requested one and starts it; a stream that was playing is
// reported as a "changed" device. Errors: "No audio output is available", "Could not open
// the audio output (<reason>)", "Could not start the audio output".
bool openDevice(const DeviceRequest& request, std::string& err);
// [frame loop or status thread, gStatusMutex held] Stops the stream, then the device, and
// closes it; nothing when no device is open.
void closeDevice();
// [gStatusMutex held]
bool deviceIsOpen();
// [gStatusMutex held] The request of the last openDevice ("play" opens the same again).
const DeviceRequest& lastDeviceRequest();
// [gStatusMutex held, a device open] {"sampleRate", "bufferFrames", "latencyFrames", "name",
// "backend", "exclusive", "outputs"[, "exclusiveRefused"]}.
Json deviceJson();

// [frame loop] [{"name", "isDefault"}...] in the backend's order. Errors: "No audio output is
// available", "Could not list audio outputs".
bool listDevices(Json& devices, std::string& err);

// [status thread, gStatusMutex held] True when the open device's callback has not run for
// several seconds: the stream behind it has died without a notice.
bool deviceStalled();

}  // namespace lm
