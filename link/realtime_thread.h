#pragma once
// Realtime scheduling for the thread that serves the FX link.

namespace lm {

// [any thread] Gives the calling thread SCHED_FIFO at a priority fit for a period of
// `periodSeconds` where the system grants it, else the highest ordinary priority. True when
// realtime scheduling was granted; the link runs either way. The first call of the process
// says on standard error which one it got.
bool promoteAudioThread(double periodSeconds);

}  // namespace lm
