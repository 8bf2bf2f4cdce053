/*
 * Keeps the single miniaudio context and device in file-scope globals. openDevice builds the
 * context on demand, stops and closes any open device, and configures a 32-bit float low-latency
 * device. It tries exclusive mode with busy retries before falling back to shared, and on other
 * failures rebuilds the context below realtime priority and tries once more. The format is
 * published into the shared state before the device starts. The data callback hands each period to
 * renderPeriod, the notification callback posts notices to g.deviceEvent, and deviceStalled
 * watches g.callbacks for a stream that died silently.
 */
#include "audio/output_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/audio_state.h"
#include "audio/playback_callback.h"
#include "audio/stream_control.h"
#include "core/miniaudio_devices.h"
#include "miniaudio.h"

namespace lm {
namespace {

// 16 retries of 500 ms give the 8 s that exclusive mode waits for a busy device.
constexpr int kBusyRetries = 16;
constexpr auto kBusyWait = std::chrono::milliseconds(500);
// Longer than any pause a live device takes: an idle PulseAudio null sink may hold back the
// second period for about 2 s.
constexpr auto kStallTime = std::chrono::seconds(3);

ma_context gContext;
bool gContextReady = false;
ma_log gLog;
bool gLogReady = false;
// Never cleared, so every context built after a refusal uses the highest ordinary priority.
bool gRealtimeRefused = false;  // from then on the context asks for the highest ordinary priority
ma_device gDevice;
bool gDeviceOpen = false;
// Atomic because the notification callback reads it on miniaudio's thread.
std::atomic<bool> gClosingDevice{false};  // this program is stopping the device itself
std::string gDeviceName;
// Cleared at each open; deviceJson reports it only when set.
std::string gExclusiveRefused;
DeviceRequest gLastRequest;

// Stall watch: the callback count last seen and when it last moved.
uint64_t gWatchedCallbacks = 0;
std::chrono::steady_clock::time_point gLastProgress;

// Only errors and warnings are printed, and a newline is added when miniaudio's message lacks one.
void logToStderr(void*, ma_uint32 level, const char* message) {
  if (level != MA_LOG_LEVEL_ERROR && level != MA_LOG_LEVEL_WARNING) return;
  const size_t length = std::strlen(message);
  const bool endsLine = length > 0 && message[length - 1] == '\n';
  std::fprintf(stderr, "audio: miniaudio: %s%s", message, endsLine ? "" : "\n");
}

bool ensureContext(std::string& err) {
  if (gContextReady) return true;
  // The log is set up once and kept when the context is rebuilt after a realtime refusal.
  if (!gLogReady && ma_log_init(nullptr, &gLog) == MA_SUCCESS) {
    ma_log_register_callback(&gLog, ma_log_callback_init(logToStderr, nullptr));
    gLogReady = true;
  }
  ma_context_config config = ma_context_config_init();
  if (gLogReady) config.pLog = &gLog;
  // A rebuilt context picks up the lowered priority here.
  config.threadPriority = gRealtimeRefused ? ma_thread_priority_highest : ma_thread_priority_realtime;
  if (initAudioContext(config, gContext) != MA_SUCCESS) {
    err = "No audio output is available";
    return false;
  }
  gContextReady = true;
  return true;
}

void dataCallback(ma_device*, void* output, const void*, ma_uint32 frameCount) {
  renderPeriod(static_cast<float*>(output), frameCount);
}

// A stop this program causes is no device loss.
void notificationCallback(const ma_device_notification* notification) {
  // A reroute is always passed on; a stop only when gClosingDevice shows this program did not
  // cause it.
  if (notification->type == ma_device_notification_type_rerouted) {
    g.deviceEvent.store(kNoticeRerouted);
  } else if (notification->type == ma_device_notification_type_stopped && !gClosingDevice.load()) {
    g.deviceEvent.store(kNoticeStopped);
  }
}

// The first playback device called `name`; false for an empty name, no match or no list.
void useSharedMode(ma_device_config& config) {
  config.playback.shareMode = ma_share_mode_shared;
  // 0 periods leaves the period count to miniaudio's default.
  config.periods = 0;
}

// Exclusive mode waits up to 8 s for a busy device, then falls back to shared mode and
// remembers why.
ma_result initExclusive(ma_device_config& config) {
  // Only MA_BUSY is retried; any other failure goes straight to shared mode, whose result is what
  // the caller sees.
  ma_result result = ma_device_init(&gContext, &config, &gDevice);
  for (int retry = 0; result == MA_BUSY && retry < kBusyRetries; ++retry) {
    if (retry == 0) std::fprintf(stderr, "audio: output busy, waiting for it to be free for exclusive mode\n");
    std::this_thread::sleep_for(kBusyWait);
    result = ma_device_init(&gContext, &config, &gDevice);
  }
  if (result == MA_SUCCESS) return result;
  gExclusiveRefused = ma_result_description(result);
  std::fprintf(stderr, "audio: exclusive mode refused (%s), using shared mode\n", gExclusiveRefused.c_str());
  useSharedMode(config);
  return ma_device_init(&gContext, &config, &gDevice);
}

void stopAndUninit() {
  // The flag is raised before the stop so the stopped notice it triggers is ignored.
  gClosingDevice.store(true);
  ma_device_stop(&gDevice);
  ma_device_uninit(&gDevice);
  gClosingDevice.store(false);
  gDeviceOpen = false;
}

// The device is initialised but not started: nothing else touches the shared state.
void prepareForDevice() {
  const bool exclusive = gDevice.playback.shareMode == ma_share_mode_exclusive;
  std::fprintf(stderr, "audio: opened %s (%s) at %u Hz, %u x %u frames\n", gDevice.playback.name,
               exclusive ? "exclusive" : "shared", gDevice.sampleRate, gDevice.playback.internalPeriods,
               gDevice.playback.internalPeriodSizeInFrames);
  preparePlayback(gDevice.sampleRate, gDevice.playback.channels);
  // Doubled in exclusive mode: 128 frames x 1 period exclusive gives 256, while 128 x 3 shared
  // gives 384.
  g.latencyFrames = gDevice.playback.internalPeriodSizeInFrames * gDevice.playback.internalPeriods * (exclusive ? 2 : 1);
  g.periodFrames = gDevice.playback.internalPeriodSizeInFrames;
  // Logged after preparePlayback, so the channel counts are the ones it settled.
  std::fprintf(stderr, "audio: %u output channels, %u mixed\n", g.deviceChannels, g.mixChannels);
  gDeviceName = gDevice.playback.name;
}

}  // namespace

bool openDevice(const DeviceRequest& request, std::string& err) {
  if (!ensureContext(err)) return false;
  // Read before stopStream, so a stream playing under the old device is reported as changed.
  const bool streamWasActive = g.state.load() != kIdle;
  if (gDeviceOpen) {
    stopStream();
    stopAndUninit();
  }
  if (streamWasActive) g.deviceEvent.store(kNoticeChanged);
  gLastRequest = request;
  gExclusiveRefused.clear();

  ma_device_id id;
  // With no match, pDeviceID stays null and miniaudio opens the default device.
  const bool named = findPlaybackDevice(gContext, request.name, id);
  ma_device_config config = ma_device_config_init(ma_device_type_playback);
  config.playback.pDeviceID = named ? &id : nullptr;
  config.playback.format = ma_format_f32;
  config.playback.channels = request.wide ? 0 : 2;
  // Channels 0 (wide) and sample rate 0 take the device's own values.
  config.sampleRate = 0;
  // miniaudio sizes its buffers from the period unchecked: a few billion frames exhaust memory.
  config.periodSizeInFrames = std::min(request.bufferFrames, kMaxPeriodFrames);
  config.performanceProfile = ma_performance_profile_low_latency;
  // miniaudio does not zero the buffer, so every frame of each period must be written by
  // renderPeriod.
  config.noPreSilencedOutputBuffer = MA_TRUE;
  config.noClip = MA_TRUE;
  config.dataCallback = dataCallback;
  config.notificationCallback = notificationCallback;
  // Keeps WASAPI from converting the sample rate itself.
  config.wasapi.noAutoConvertSRC = MA_TRUE;
  if (request.exclusive) {
    config.playback.shareMode = ma_share_mode_exclusive;
    config.periods = 1;
  } else {
    useSharedMode(config);
  }

  ma_result result = request.exclusive ? initExclusive(config) : ma_device_init(&gContext, &config, &gDevice);
  // Any failure other than busy is treated as refused realtime priority. The retry reuses config,
  // which initExclusive may already have switched to shared mode.
  if (!gRealtimeRefused && result != MA_SUCCESS && result != MA_BUSY) {
    std::fprintf(stderr, "audio: realtime priority refused (%s), retrying at normal priority\n",
                 ma_result_description(result));
    ma_context_uninit(&gContext);
    gContextReady = false;
    gRealtimeRefused = true;
    if (!ensureContext(err)) return false;
    // The old context's device list is gone with it.
    config.playback.pDeviceID = findPlaybackDevice(gContext, request.name, id) ? &id : nullptr;
    result = ma_device_init(&gContext, &config, &gDevice);
  }
  if (result != MA_SUCCESS) {
    err = std::string("Could not open the audio output (") + ma_result_description(result) + ")";
    return false;
  }

  // Before the start, so the first callback finds the playback prepared.
  prepareForDevice();
  if (ma_device_start(&gDevice) != MA_SUCCESS) {
    // gDeviceOpen stays false, so closeDevice does nothing afterwards.
    ma_device_uninit(&gDevice);
    err = "Could not start the audio output";
    return false;
  }
  gDeviceOpen = true;
  // The stall watch starts from the current count and time.
  gWatchedCallbacks = g.callbacks.load();
  gLastProgress = std::chrono::steady_clock::now();
  return true;
}

void closeDevice() {
  if (!gDeviceOpen) return;
  stopStream();
  stopAndUninit();
}

bool deviceIsOpen() { return gDeviceOpen; }

const DeviceRequest& lastDeviceRequest() { return gLastRequest; }

Json deviceJson() {
  Json device{{"sampleRate", g.sampleRate},
              {"bufferFrames", g.periodFrames},
              {"latencyFrames", g.latencyFrames},
              {"name", gDeviceName},
              {"backend", ma_get_backend_name(gContext.backend)},
              {"exclusive", gDevice.playback.shareMode == ma_share_mode_exclusive},
              {"outputs", g.mixChannels}};
  if (!gExclusiveRefused.empty()) device.set("exclusiveRefused", gExclusiveRefused);
  return device;
}

bool listDevices(Json& devices, std::string& err) {
  if (!ensureContext(err)) return false;
  ma_device_info* infos = nullptr;
  ma_uint32 count = 0;
  // Only playback devices are requested; the list stays owned by the context.
  if (ma_context_get_devices(&gContext, &infos, &count, nullptr, nullptr) != MA_SUCCESS) {
    err = "Could not list audio outputs";
    return false;
  }
  devices = Json::makeArray();
  for (ma_uint32 i = 0; i < count; ++i) devices.push(Json{{"name", infos[i].name}, {"isDefault", bool(infos[i].isDefault)}});
  return true;
}

bool deviceStalled() {
  if (!gDeviceOpen) return false;
  const auto now = std::chrono::steady_clock::now();
  const uint64_t callbacks = g.callbacks.load(std::memory_order_relaxed);
  // Any movement resets the clock. With the count still at 100 three seconds after it last moved,
  // the device counts as stalled.
  if (callbacks != gWatchedCallbacks) {
    gWatchedCallbacks = callbacks;
    gLastProgress = now;
    return false;
  }
  return now - gLastProgress >= kStallTime;
}

}  // namespace lm
