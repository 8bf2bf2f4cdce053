#include "audio/audio_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/audio_state.h"
#include "audio/fx_link.h"
#include "audio/mix_settings.h"
#include "audio/output_device.h"
#include "audio/stream_control.h"
#include "core/request_fields.h"

namespace lm {
namespace {

const char* const kVersion = "1";
constexpr uint32_t kMaxLanes = 128;

const Json kEmptyObject = Json::ObjectType{};

Reply hello(const Json&) { return Json{{"version", kVersion}, {"mode", "audio"}, {"pid", getpid()}}; }

Reply listDevicesCommand(const Json&) {
  Json devices;
  std::string err;
  if (!listDevices(devices, err)) return errorReply(err);
  return Json{{"devices", devices}};
}

Reply openDeviceCommand(const Json& request) {
  DeviceRequest device{request["name"].str(), uintField(request["bufferFrames"], 256), flagField(request["exclusive"]),
                       flagField(request["wide"])};
  std::string err;
  if (!openDevice(device, err)) return errorReply(err);
  return deviceJson();
}

Reply play(const Json& request) {
  std::string err;
  if (!deviceIsOpen() && !openDevice(lastDeviceRequest(), err)) return errorReply(err);
  StreamRequest stream;
  for (const Json& arg : request["argv"].array()) stream.argv.push_back(arg.str());
  stream.channels = uintField(request["channels"], 0);
  stream.lanes = uintField(request["lanes"], stream.channels);
  if (stream.argv.empty() || stream.channels == 0 || std::max(stream.channels, stream.lanes) > kMaxLanes)
    return errorReply("Bad play request");
  stream.gen = uintField(request["gen"], 0);
  stream.prebufferMs = numberField(request["prebufferMs"], stream.prebufferMs);
  stream.fx = flagField(request["fx"]);
  if (stream.fx) stream.startFrame = numberField(request["startFrame"], stream.startFrame);
  if (!startStream(stream, err)) return errorReply(err);
  return Json{{"sampleRate", g.sampleRate}};
}

// A stop meant for an earlier stream must not end a newer one.
Reply stop(const Json& request) {
  if (request.has("gen") && uintField(request["gen"], 0) != gGen) return Json{{"stale", true}};
  stopStream();
  return kEmptyObject;
}

Reply mixer(const Json& request) {
  std::string err;
  if (!applyMixerRequest(request, err)) return errorReply(err);
  return kEmptyObject;
}

Reply fxCreate(const Json& request) {
  std::string name, err;
  if (!createFxLink(uintField(request["channels"], 0), name, err)) return errorReply(err);
  return Json{{"name", name}, {"blockFrames", kFxBlockFrames}, {"slots", kFxSlots}};
}

Reply fxDetach(const Json&) {
  detachFxLink();
  return kEmptyObject;
}

Reply shutdown(const Json&) {
  closeDevice();
  destroyFxLink();
  return Reply(kEmptyObject, [] {
    std::fflush(stderr);
    _Exit(0);
  });
}

}  // namespace

void registerAudioCommands(CommandRegistry& commands) {
  std::mutex* const statusLock = &gStatusMutex;
  commands.add("hello", hello);
  commands.add("listDevices", listDevicesCommand);
  commands.add("openDevice", openDeviceCommand, statusLock);
  commands.add("play", play, statusLock);
  commands.add("stop", stop, statusLock);
  commands.add("mixer", mixer);
  commands.add("fxCreate", fxCreate, statusLock);
  commands.add("fxDetach", fxDetach);
  commands.add("shutdown", shutdown, statusLock);
}

}  // namespace lm
