// miniaudio's implementation, compiled once for the whole program; everything else includes
// the header only. The Linux backends the program plays through, and the null backend for
// machines without sound (LM_AUDIO_NULL=1).
#define MA_ENABLE_ONLY_SPECIFIC_BACKENDS
#define MA_ENABLE_PULSEAUDIO
#define MA_ENABLE_ALSA
#define MA_ENABLE_JACK
#define MA_ENABLE_NULL
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
