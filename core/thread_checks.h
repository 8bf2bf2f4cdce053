#pragma once
// Run-time checks of the thread tags on entry points ([main thread], [control thread],
// [audio thread], see plugins/plugin_instance.h). The checks are on in debug and sanitizer
// builds (LM_THREAD_CHECKS) and compile to nothing otherwise, so realtime paths pay nothing in
// the product.

namespace lm {

// [any thread] True on the thread that started the process, the one that runs the main loop
// (ui/main_thread.h).
bool isUiThread();

// [any thread] True inside an AudioThreadScope.
bool onAudioThread();

// [any thread] Ends the process with a message naming `where` when the calling thread is not
// the main thread.
void requireMainThread(const char* where);
// [any thread] The same when the calling thread is inside an AudioThreadScope: a call that may
// wait for the main thread must never come from a processing thread.
void requireNotAudioThread(const char* where);

// [any thread] Marks the calling thread as processing audio for the scope's life.
class AudioThreadScope {
 public:
  AudioThreadScope();
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool outer_;  // the thread was already marked (nested scopes)
};

}  // namespace lm

#ifdef LM_THREAD_CHECKS
#define LM_REQUIRE_MAIN_THREAD() ::lm::requireMainThread(__func__)
#define LM_REQUIRE_NOT_AUDIO_THREAD() ::lm::requireNotAudioThread(__func__)
#define LM_AUDIO_THREAD_SCOPE() ::lm::AudioThreadScope lmAudioThreadScope
#else
#define LM_REQUIRE_MAIN_THREAD() ((void)0)
#define LM_REQUIRE_NOT_AUDIO_THREAD() ((void)0)
#define LM_AUDIO_THREAD_SCOPE() ((void)0)
#endif
