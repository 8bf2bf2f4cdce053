/*
 * Tells the main thread by comparing the caller's id with one stored at start, and marks audio
 * threads with a thread-local flag that AudioThreadScope sets; a failed check prints where and why
 * to stderr, then aborts.
 */
#include "core/thread_checks.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lm {
namespace {

// Static initialisation runs on the thread that entered the process.
const std::thread::id gMainThreadId = std::this_thread::get_id();

thread_local bool tOnAudioThread = false;

[[noreturn]] void wrongThread(const char* where, const char* rule) {
  std::fprintf(stderr, "%s: %s\n", where, rule);
  std::abort();
}

}  // namespace

bool isUiThread() { return std::this_thread::get_id() == gMainThreadId; }

bool onAudioThread() { return tOnAudioThread; }

void requireMainThread(const char* where) {
  if (!isUiThread()) wrongThread(where, "called off the main thread");
}

void requireNotAudioThread(const char* where) {
  if (tOnAudioThread) wrongThread(where, "called on an audio thread");
}

// Keeping the previous flag lets a nested scope's end leave the thread still marked while the
// outer scope lasts.
AudioThreadScope::AudioThreadScope() : outer_(tOnAudioThread) { tOnAudioThread = true; }

AudioThreadScope::~AudioThreadScope() { tOnAudioThread = outer_; }

}  // namespace lm
