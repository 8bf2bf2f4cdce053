#pragma once
// The process's main thread runs one event loop for its whole life (server mode). Plugin
// objects and editor windows live there; other threads hand work over with runOnUi/postToUi.
// The loop also serves file-descriptor watches and timers (the X11 connection, a VST 3
// editor's IRunLoop handlers).

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/thread_checks.h"

namespace lm {

// Runs fn on the main thread and returns when it has finished; on the main thread it calls
// fn directly. An empty fn throws std::bad_function_call.
void runOnUi(const std::function<void()>& fn);

// Queues fn on the main thread and returns at once.
void postToUi(std::function<void()> fn);

// Runs the loop on the calling thread (the main thread); never returns.
[[noreturn]] void runMainLoop();

using WatchId = uint64_t;

// Main thread only. onReadable runs on the main thread whenever fd is readable.
WatchId watchFd(int fd, std::function<void()> onReadable);
void unwatchFd(WatchId id);

// Main thread only. onTick runs on the main thread every interval until removed.
WatchId addTimer(std::chrono::milliseconds interval, std::function<void()> onTick);
void removeTimer(WatchId id);

}  // namespace lm
