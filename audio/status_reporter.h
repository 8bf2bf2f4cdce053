#pragma once
// The status thread: every 20 ms, under the server's statusMutex, it turns what the callback
// and the system left behind into events on the frame stream:
//   {"event":"device","state":"stopped"}            the system stopped the device (or its
//                                                   stream died silently); it is closed
//   {"event":"device","state":"rerouted"|"changed","device":{...}}
//   {"event":"primed","gen","clock"}                the stream's first frame was produced
//   {"event":"fxStalled","gen"}                     the FX link was abandoned
//   {"event":"fxLatency","gen","latency"}           the plugin host's latency left the one
//                                                   the stream was aligned to
//   {"event":"status","gen","clock","running","xruns"[,"fxLatency","fxLeadFrames","fx"]
//             [,"meters":{"pre","post","out"}]}     while a stream primes or plays, and once
//                                                   more when it ends; the fx members while
//                                                   it goes through the FX link
//   {"event":"ended","gen","code","stderr"}         after that last status
// "clock" is in seconds of device time since the device opened, minus the output latency
// and extrapolated since the last period; the playhead is a status clock minus the primed one.

namespace lm {

struct AudioServer;

// [frame loop, once] Starts the status thread on `server`; it runs for the rest of the
// process, so the server must live as long.
void startStatusThread(AudioServer& server);

}  // namespace lm
