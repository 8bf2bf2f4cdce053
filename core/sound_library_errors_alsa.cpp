// ALSA's library: its error handler replaced by one that prints nothing.
#include "core/sound_library_errors.h"

#include <dlfcn.h>

#include <mutex>

namespace lm {

namespace {

// snd_lib_error_handler_t
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silenceSoundLibraryErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library stays loaded for good, so the handler outlives miniaudio's own loading and
    // unloading of it (the same library, shared).
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA, nothing that could print
    auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(ignoreAlsaError);
  });
}

}  // namespace lm
