/*
 * Opens, runs and closes one miniaudio playback device on behalf of an OutputCallback. open makes
 * the context, builds a float32 config from the request, and sets up the device with fallbacks: it
 * retries a busy exclusive device, then tries shared mode, then drops realtime priority. start
 * then records the format the device really got and hands it to prepare before any render. Both
 * miniaudio callbacks reach the object through pUserData. The destructor sets closing_ before
 * stopping, so its own stop is never reported as a stop.
 */
#include "core/output_device.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/miniaudio_devices.h"

namespace lm {
namespace {

// A busy exclusive device is waited for up to 16 × 500 ms = 8 seconds before falling back to
// shared mode.
constexpr int kBusyRetries = 16;
constexpr auto kBusyWait = std::chrono::milliseconds(500);

// The user data is the request's diagnostics string, used as a prefix; only errors and warnings
// are printed, with a newline added when the message lacks one.
void logToStderr(void* prefix, ma_uint32 level, const char* message) {
  if (level != MA_LOG_LEVEL_ERROR && level != MA_LOG_LEVEL_WARNING) return;
  const size_t length = std::strlen(message);
  const bool endsLine = length > 0 && message[length - 1] == '\n';
  std::fprintf(stderr, "%sminiaudio: %s%s", static_cast<const std::string*>(prefix)->c_str(), message,
               endsLine ? "" : "\n");
}

void useSharedMode(ma_device_config& config) {
  config.playback.shareMode = ma_share_mode_shared;
  // 0 leaves the period count to miniaudio, which undoes the single period that exclusive mode
  // asks for.
  config.periods = 0;
}

}  // namespace

OutputDevice::OutputDevice(const OutputRequest& request, std::unique_ptr<OutputCallback> callback)
    : request_(request), callback_(std::move(callback)) {}

bool OutputDevice::initContext(OutputError& error) {
  // The log is made only once, so the second initContext after a realtime refusal reuses it, and
  // only when diagnostics are wanted.
  if (!request_.diagnostics.empty() && !logReady_ && ma_log_init(nullptr, &log_) == MA_SUCCESS) {
    ma_log_register_callback(&log_, ma_log_callback_init(logToStderr, &request_.diagnostics));
    logReady_ = true;
  }
  ma_context_config config = ma_context_config_init();
  if (logReady_) config.pLog = &log_;
  if (request_.priority == OutputPriority::kHighest) config.threadPriority = ma_thread_priority_highest;
  if (request_.priority == OutputPriority::kRealtime) config.threadPriority = ma_thread_priority_realtime;
  // contextReady_ stays false on failure, so uninitContext and the destructor skip
  // ma_context_uninit.
  if (initAudioContext(config, context_) != MA_SUCCESS) {
    error = {"No audio output is available", ""};
    return false;
  }
  contextReady_ = true;
  return true;
}

void OutputDevice::uninitContext() {
  if (contextReady_) ma_context_uninit(&context_);
  contextReady_ = false;
}

// Shared requests get one attempt. Exclusive ones retry only while the result is MA_BUSY; any
// other failure goes straight to shared mode. Because config is changed in place, the caller's
// later realtime retry also uses shared mode.
ma_result OutputDevice::initDevice(ma_device_config& config) {
  ma_result result = ma_device_init(&context_, &config, &device_);
  if (!request_.exclusive) return result;
  for (int retry = 0; result == MA_BUSY && retry < kBusyRetries; ++retry) {
    if (retry == 0 && !request_.diagnostics.empty())
      std::fprintf(stderr, "%soutput busy, waiting for it to be free for exclusive mode\n", request_.diagnostics.c_str());
    std::this_thread::sleep_for(kBusyWait);
    result = ma_device_init(&context_, &config, &device_);
  }
  if (result == MA_SUCCESS) return result;
  exclusiveRefused_ = ma_result_description(result);
  if (!request_.diagnostics.empty())
    std::fprintf(stderr, "%sexclusive mode refused (%s), using shared mode\n", request_.diagnostics.c_str(),
                 exclusiveRefused_.c_str());
  useSharedMode(config);
  return ma_device_init(&context_, &config, &device_);
}

void OutputDevice::describe() {
  // These are the values the device actually got, which can differ from the request.
  format_.name = device_.playback.name;
  format_.backend = ma_get_backend_name(context_.backend);
  format_.sampleRate = device_.sampleRate;
  format_.channels = device_.playback.channels;
  format_.periodFrames = device_.playback.internalPeriodSizeInFrames;
  format_.periods = device_.playback.internalPeriods;
  format_.exclusive = device_.playback.shareMode == ma_share_mode_exclusive;
}

bool OutputDevice::start(OutputError& error) {
  describe();
  callback_->prepare(format_);
  if (ma_device_start(&device_) != MA_SUCCESS) {
    error = {"Could not start the audio output", ""};
    return false;
  }
  return true;
}

std::unique_ptr<OutputDevice> OutputDevice::open(const OutputRequest& request, std::unique_ptr<OutputCallback> callback,
                                                 OutputError& error) {
  // self is the pUserData of both callbacks; each early return frees it and runs the destructor.
  std::unique_ptr<OutputDevice> self(new OutputDevice(request, std::move(callback)));
  if (!self->initContext(error)) return nullptr;

  ma_device_id id;
  ma_device_config config = ma_device_config_init(ma_device_type_playback);
  // An empty or unmatched name leaves pDeviceID null, which opens the default device.
  config.playback.pDeviceID = findPlaybackDevice(self->context_, request.name, id) ? &id : nullptr;
  config.playback.format = ma_format_f32;
  config.playback.channels = request.channels;
  config.sampleRate = request.sampleRate;
  config.periodSizeInFrames = request.periodFrames;
  config.dataCallback = dataCallback;
  config.notificationCallback = notificationCallback;
  config.pUserData = self.get();
  if (request.lowLatency) {
    config.performanceProfile = ma_performance_profile_low_latency;
    config.noPreSilencedOutputBuffer = MA_TRUE;
    config.noClip = MA_TRUE;
    config.wasapi.noAutoConvertSRC = MA_TRUE;
  }
  if (request.exclusive) {
    config.playback.shareMode = ma_share_mode_exclusive;
    config.periods = 1;
  } else {
    useSharedMode(config);
  }

  ma_result result = self->initDevice(config);
  // A busy device is not treated as a priority problem. For any other failure the context is
  // rebuilt at the highest priority and realtimeRefused_ records the refusal.
  if (request.priority == OutputPriority::kRealtime && result != MA_SUCCESS && result != MA_BUSY) {
    if (!request.diagnostics.empty())
      std::fprintf(stderr, "%srealtime priority refused (%s), retrying at normal priority\n",
                   request.diagnostics.c_str(), ma_result_description(result));
    self->uninitContext();
    self->request_.priority = OutputPriority::kHighest;
    self->realtimeRefused_ = true;
    if (!self->initContext(error)) return nullptr;
    // The old context's device list is gone with it.
    config.playback.pDeviceID = findPlaybackDevice(self->context_, request.name, id) ? &id : nullptr;
    // This calls ma_device_init directly, so there are no busy retries here.
    result = ma_device_init(&self->context_, &config, &self->device_);
  }
  if (result != MA_SUCCESS) {
    error = {"Could not open the audio output", ma_result_description(result)};
    return nullptr;
  }
  // This is set only after ma_device_init succeeds, so the destructor never stops a device that
  // was never set up; after a failed start the destructor stops and uninits it.
  self->deviceReady_ = true;
  if (!self->start(error)) return nullptr;
  return self;
}

OutputDevice::~OutputDevice() {
  if (deviceReady_) {
    // This must come before ma_device_stop, so the stopped notification this stop raises is not
    // passed on as kStopped.
    closing_.store(true);
    ma_device_stop(&device_);
    ma_device_uninit(&device_);
  }
  uninitContext();
  if (logReady_) ma_log_uninit(&log_);
}

bool OutputDevice::list(const OutputRequest& request, std::vector<Listed>& outputs, OutputError& error) {
  // This temporary device has a null callback and is used only for its context. The device infos
  // belong to that context, so their names are copied before the lister is destroyed.
  OutputDevice lister(request, nullptr);
  if (!lister.initContext(error)) return false;
  ma_device_info* infos = nullptr;
  ma_uint32 count = 0;
  if (ma_context_get_devices(&lister.context_, &infos, &count, nullptr, nullptr) != MA_SUCCESS) {
    error = {"Could not list audio outputs", ""};
    return false;
  }
  outputs.clear();
  for (ma_uint32 i = 0; i < count; ++i) outputs.push_back({infos[i].name, bool(infos[i].isDefault)});
  return true;
}

void OutputDevice::dataCallback(ma_device* device, void* output, const void*, ma_uint32 frames) {
  // output is float32 because open always requests ma_format_f32.
  static_cast<OutputDevice*>(device->pUserData)->callback_->render(static_cast<float*>(output), frames);
}

void OutputDevice::notificationCallback(const ma_device_notification* notification) {
  auto* self = static_cast<OutputDevice*>(notification->pDevice->pUserData);
  if (notification->type == ma_device_notification_type_rerouted) {
    self->callback_->notice(OutputNotice::kRerouted);
  } else if (notification->type == ma_device_notification_type_stopped && !self->closing_.load()) {
    self->callback_->notice(OutputNotice::kStopped);
  }
}

}  // namespace lm
