/*
 * Registers the audio mode's JSON commands, each one a free function. Commands that need the
 * server have it bound through `on`. Every command except hello, listDevices and mixer runs under
 * the server's status mutex. play reopens the last device when none is open, stop ignores stale
 * generations, and shutdown answers before exiting.
 */
#include "audio/audio_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/audio_server.h"
#include "core/request_fields.h"

namespace lm {
namespace {

const char* const kVersion = "1";
constexpr uint32_t kMaxLanes = 128;

const Json kEmptyObject = Json::ObjectType{};

Reply hello(const Json&) { return Json{{"version", kVersion}, {"mode", "audio"}, {"pid", getpid()}}; }

Reply listDevices(const Json&) {
  Json devices;
  std::string err;
  if (!ServerDevice::list(devices, err)) return errorReply(err);
  return Json{{"devices", devices}};
}

Reply openDevice(AudioServer& server, const Json& request) {
  // bufferFrames defaults to 256 when the request omits it.
  DeviceRequest device{request["name"].str(), uintField(request["bufferFrames"], 256), flagField(request["exclusive"]),
                       flagField(request["wide"])};
  std::string err;
  if (!server.device.open(device, err)) return errorReply(err);
  return server.device.describe();
}

Reply play(AudioServer& server, const Json& request) {
  std::string err;
  // A play with no open device first reopens the device with the last request, so play can follow
  // a close.
  if (!server.device.isOpen() && !server.device.open(server.device.lastRequest(), err)) return errorReply(err);
  StreamRequest stream;
  for (const Json& arg : request["argv"].array()) stream.argv.push_back(arg.str());
  stream.channels = uintField(request["channels"], 0);
  // lanes defaults to channels. channels must be nonzero and both values at most 128, so channels
  // 2 with lanes 130 is refused.
  stream.lanes = uintField(request["lanes"], stream.channels);
  if (stream.argv.empty() || stream.channels == 0 || std::max(stream.channels, stream.lanes) > kMaxLanes)
    return errorReply("Bad play request");
  stream.gen = uintField(request["gen"], 0);
  stream.prebufferMs = numberField(request["prebufferMs"], stream.prebufferMs);
  stream.fx = flagField(request["fx"]);
  // startFrame is read only for fx streams; otherwise the stream keeps its default start.
  if (stream.fx) stream.startFrame = numberField(request["startFrame"], stream.startFrame);
  if (!server.stream.start(stream, server.link, err)) return errorReply(err);
  return Json{{"sampleRate", server.device.playback()->sampleRate()}};
}

// A stop meant for an earlier stream must not end a newer one.
Reply stop(AudioServer& server, const Json& request) {
  // A stop with no gen always stops. A stop whose gen differs from the current stream answers
  // stale and leaves that stream playing.
  if (request.has("gen") && uintField(request["gen"], 0) != server.stream.gen) return Json{{"stale", true}};
  server.stream.stop();
  return kEmptyObject;
}

Reply mixer(AudioServer& server, const Json& request) {
  std::string err;
  if (!server.stream.mix.apply(request, err)) return errorReply(err);
  return kEmptyObject;
}

Reply fxCreate(AudioServer& server, const Json& request) {
  std::string name, err;
  if (!server.link.create(uintField(request["channels"], 0), name, err)) return errorReply(err);
  return Json{{"name", name}, {"blockFrames", kFxBlockFrames}, {"slots", kFxSlots}};
}

Reply fxDetach(AudioServer& server, const Json&) {
  server.stream.detachFx();
  return kEmptyObject;
}

Reply shutdown(AudioServer& server, const Json&) {
  server.device.close();
  server.link.destroy();
  // The reply carries a follow-up that flushes stderr and then calls _Exit, which skips static
  // destructors and atexit handlers.
  return Reply(kEmptyObject, [] {
    std::fflush(stderr);
    _Exit(0);
  });
}

}  // namespace

void registerAudioCommands(CommandRegistry& commands, AudioServer& server) {
  std::mutex* const statusLock = &server.statusMutex;
  // Wraps a command that takes the server into a handler that takes only the request. The server
  // is captured by reference, so it must outlive the registry.
  const auto on = [&server](Reply (*command)(AudioServer&, const Json&)) {
    return [&server, command](const Json& request) { return command(server, request); };
  };
  commands.add("hello", hello);
  commands.add("listDevices", listDevices);
  commands.add("openDevice", on(openDevice), statusLock);
  commands.add("play", on(play), statusLock);
  commands.add("stop", on(stop), statusLock);
  // mixer is registered without the status lock.
  commands.add("mixer", on(mixer));
  commands.add("fxCreate", on(fxCreate), statusLock);
  commands.add("fxDetach", on(fxDetach), statusLock);
  commands.add("shutdown", on(shutdown), statusLock);
}

}  // namespace lm
