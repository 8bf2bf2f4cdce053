/*
 * Opens, describes and watches the server's output device through OutputDevice, with a Playback as
 * its callback. open closes any current device, turns the DeviceRequest into an OutputRequest and
 * hands a new Playback to the device, keeping a raw pointer for queries. A refused realtime
 * priority is remembered so later opens ask for less. close stops the stream before the device and
 * its Playback are destroyed. The stall watch compares the Playback's period count across status
 * passes.
 */
#include "audio/server_device.h"

#include <algorithm>
#include <cstdio>

#include "audio/stream.h"

namespace lm {
namespace {

// Longer than any pause a live device takes: an idle PulseAudio null sink may hold back the
// second period for about 2 s.
constexpr auto kStallTime = std::chrono::seconds(3);
const char* const kDiagnostics = "audio: ";

}  // namespace

bool ServerDevice::open(const DeviceRequest& request, std::string& err) {
  // Read before close, which stops the stream.
  const bool streamWasActive = stream_.state.load() != kIdle;
  close();
  lastRequest_ = request;

  OutputRequest output;
  output.name = request.name;
  output.channels = request.wide ? 0 : 2;
  // miniaudio sizes its buffers from the period unchecked: a few billion frames exhaust memory.
  output.periodFrames = std::min(request.bufferFrames, kMaxPeriodFrames);
  output.exclusive = request.exclusive;
  output.lowLatency = true;
  // Once a device has refused realtime priority, every later open asks for the highest ordinary
  // one.
  output.priority = realtimeRefused_ ? OutputPriority::kHighest : OutputPriority::kRealtime;
  output.diagnostics = kDiagnostics;
  auto playback = std::make_unique<Playback>(stream_, capture_);
  // Taken before the move; it stays valid while device_ owns the Playback.
  Playback* const callback = playback.get();
  OutputError error;
  device_ = OutputDevice::open(output, std::move(playback), error);
  if (!device_) {
    // The cause, when given, is appended in parentheses.
    err = error.cause.empty() ? error.message : error.message + " (" + error.cause + ")";
    return false;
  }
  realtimeRefused_ = realtimeRefused_ || device_->realtimeRefused();
  playback_ = callback;
  // Posted after the open succeeds, so a failed switch reports no change.
  if (streamWasActive) playback_->postNotice(kNoticeChanged);

  const OutputFormat& format = device_->format();
  std::fprintf(stderr, "%sopened %s (%s) at %u Hz, %u x %u frames\n", kDiagnostics, format.name.c_str(),
               format.exclusive ? "exclusive" : "shared", unsigned(format.sampleRate), format.periods,
               format.periodFrames);
  std::fprintf(stderr, "%s%u output channels, %u mixed\n", kDiagnostics, playback_->deviceChannels(),
               playback_->mixChannels());
  // The stall watch restarts from this device's count.
  watchedPeriods_ = playback_->periods();
  lastProgress_ = std::chrono::steady_clock::now();
  return true;
}

void ServerDevice::close() {
  if (!device_) return;
  stream_.stop();
  // Cleared before the reset that destroys the Playback it points to.
  playback_ = nullptr;
  device_.reset();
}

// Needs an open device: device_ and playback_ are dereferenced unchecked.
Json ServerDevice::describe() const {
  const OutputFormat& format = device_->format();
  Json device{{"sampleRate", playback_->sampleRate()},
              {"bufferFrames", format.periodFrames},
              {"latencyFrames", playback_->latencyFrames()},
              {"name", format.name},
              {"backend", format.backend},
              {"exclusive", format.exclusive},
              {"outputs", playback_->mixChannels()}};
  if (!device_->exclusiveRefused().empty()) device.set("exclusiveRefused", device_->exclusiveRefused());
  return device;
}

// Periods that moved since the last call reset the clock; unchanged for kStallTime counts as
// stalled.
bool ServerDevice::stalled() {
  if (!device_) return false;
  const auto now = std::chrono::steady_clock::now();
  const uint64_t periods = playback_->periods();
  if (periods != watchedPeriods_) {
    watchedPeriods_ = periods;
    lastProgress_ = now;
    return false;
  }
  return now - lastProgress_ >= kStallTime;
}

bool ServerDevice::list(Json& devices, std::string& err) {
  OutputRequest request;
  // Apart from the diagnostics prefix the request keeps its defaults, and listing needs no open
  // device.
  request.diagnostics = kDiagnostics;
  std::vector<OutputDevice::Listed> outputs;
  OutputError error;
  if (!OutputDevice::list(request, outputs, error)) {
    err = error.message;
    return false;
  }
  devices = Json::makeArray();
  for (const OutputDevice::Listed& output : outputs) devices.push(Json{{"name", output.name}, {"isDefault", output.isDefault}});
  return true;
}

}  // namespace lm
