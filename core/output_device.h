#pragma once
// An output device reached through miniaudio, as one object in miniaudio's manner (config ->
// init -> uninit): opened from an OutputRequest, it owns its context, its device and the state
// its callback works on (an OutputCallback, reached through the device's user data), and
// closes in its destructor. The context tries PulseAudio, ALSA and JACK in miniaudio's order, or
// the null backend alone when LM_AUDIO_NULL starts with '1'. The audio output server plays
// through it, and so does the ARA session's audition.
//
// Closing always stops the device before uninitialising it: with PulseAudio a device whose
// sink has gone hangs in uninit unless stopped first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "miniaudio.h"

namespace lm {

// What the system told a device, beside asking for periods.
enum class OutputNotice { kStopped, kRerouted };

// The device as granted.
struct OutputFormat {
  std::string name;
  const char* backend = "";  // miniaudio's name for it
  double sampleRate = 48000;
  uint32_t channels = 2;
  uint32_t periodFrames = 0;
  uint32_t periods = 0;
  bool exclusive = false;
};

// The state a device's callback works on, owned by the device.
class OutputCallback {
 public:
  virtual ~OutputCallback() = default;
  // [opening thread, the device initialised and not started] Sets up for the format granted.
  virtual void prepare(const OutputFormat& format) = 0;
  // [device callback] Fills `out` with `frames` frames of the granted channels, interleaved
  // 32-bit floats. Never allocates or blocks.
  virtual void render(float* out, uint32_t frames) = 0;
  // [miniaudio's notification thread] The system stopped or rerouted the device. A stop that
  // closing the device causes is not reported.
  virtual void notice(OutputNotice) {}
};

// The priority of the device's thread.
enum class OutputPriority {
  kDefault,   // miniaudio's
  kHighest,   // the highest ordinary one
  kRealtime,  // realtime; when the device cannot be opened with it, the context is made again at
              // the highest ordinary one (realtimeRefused)
};

// What to open; a field left at its default leaves the choice to miniaudio.
struct OutputRequest {
  std::string name;           // exact device name; "" or no match opens the system default
  uint32_t channels = 2;      // 0: the device's own count
  uint32_t sampleRate = 0;    // 0: the device's own rate
  uint32_t periodFrames = 0;  // 0: the backend's period
  // Exclusive where the backend has it, with one period, waiting up to 8 s while the device is
  // busy; then shared, with the reason kept (exclusiveRefused).
  bool exclusive = false;
  // miniaudio's low-latency profile, and the output neither silenced before the callback nor
  // clipped after it: the callback writes every sample itself.
  bool lowLatency = false;
  OutputPriority priority = OutputPriority::kDefault;
  // Prefix of this device's lines on standard error (miniaudio's errors and warnings, the waits
  // and fallbacks); none when empty.
  std::string diagnostics;
};

// Why a device did not open: a sentence for the user ("No audio output is available", "Could
// not open the audio output", "Could not start the audio output") and, when miniaudio gave
// one, its description of the cause.
struct OutputError {
  std::string message;
  std::string cause;
};

class OutputDevice {
 public:
  // [any thread but the device's] Opens and starts the device, after `callback->prepare`. Null
  // with `error` set when it cannot; the callback is dropped then.
  static std::unique_ptr<OutputDevice> open(const OutputRequest& request, std::unique_ptr<OutputCallback> callback,
                                            OutputError& error);
  // [the opening thread] Stops the device (the callback is not running once this returns)
  // and uninitialises it and its context.
  ~OutputDevice();
  OutputDevice(const OutputDevice&) = delete;
  OutputDevice& operator=(const OutputDevice&) = delete;

  // [any thread]
  const OutputFormat& format() const { return format_; }
  // [any thread] Why exclusive mode was refused; "" when it was granted or not asked for.
  const std::string& exclusiveRefused() const { return exclusiveRefused_; }
  // [any thread] Realtime priority was asked for and refused: the device runs at the highest
  // ordinary one.
  bool realtimeRefused() const { return realtimeRefused_; }

  // [any thread] The playback devices' names and whether each is the default, in the
  // backend's order. False with `error` set ("No audio output is available", "Could not list
  // audio outputs") when there is no context or no list.
  struct Listed {
    std::string name;
    bool isDefault = false;
  };
  static bool list(const OutputRequest& request, std::vector<Listed>& outputs, OutputError& error);

 private:
  OutputDevice(const OutputRequest& request, std::unique_ptr<OutputCallback> callback);
  // Context (with its log) at the request's priority.
  bool initContext(OutputError& error);
  void uninitContext();
  // One device init with `config`, waiting while busy and falling back to shared mode when
  // exclusive mode is asked for and refused.
  ma_result initDevice(ma_device_config& config);
  bool start(OutputError& error);
  void describe();

  static void dataCallback(ma_device* device, void* output, const void* input, ma_uint32 frames);
  static void notificationCallback(const ma_device_notification* notification);

  OutputRequest request_;
  std::unique_ptr<OutputCallback> callback_;
  ma_log log_{};
  ma_context context_{};
  ma_device device_{};
  bool logReady_ = false;
  bool contextReady_ = false;
  bool deviceReady_ = false;
  std::atomic<bool> closing_{false};  // this object is stopping the device itself
  bool realtimeRefused_ = false;
  std::string exclusiveRefused_;
  OutputFormat format_;
};

}  // namespace lm
