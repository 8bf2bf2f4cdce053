#pragma once
// The audio output server's commands:
//   "hello"        {"version":"1","mode":"audio","pid"}
//   "listDevices"  {"devices":[{"name","isDefault"}...]}
//   "openDevice"   "name" (""), "bufferFrames" (256, at most 8192), "exclusive", "wide" -> the
//                  device object
//   "play"         "argv", "channels", "lanes" (= channels), "gen", "prebufferMs" (100), "fx",
//                  "startFrame" (0, with "fx") -> {"sampleRate"}; opens the last requested
//                  device first when none is open
//   "stop"         "gen" (optional) -> {} or {"stale":true} when gen names an earlier stream
//   "mixer"        "gains", "panL", "panR", "outs", "route", "busFrom", "busCoef",
//                  "busInputs", "fxCoef", "outGain" -> {}
//   "fxCreate"     "channels" -> {"name","blockFrames":64,"slots":64}: a new FX link region
//   "fxDetach"     {}: the current stream leaves the FX link
//   "shutdown"     {} and the process ends
// "openDevice", "play", "stop", "fxCreate", "fxDetach" and "shutdown" run under the server's
// statusMutex, so a status pass never sees them half done.

#include "core/command_registry.h"

namespace lm {

struct AudioServer;

// [start-up] The commands work on `server`, which must outlive the registry.
void registerAudioCommands(CommandRegistry& commands, AudioServer& server);

}  // namespace lm
