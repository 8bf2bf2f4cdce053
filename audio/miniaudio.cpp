// miniaudio's implementation, compiled once for the whole program; everything else includes
// the header only.
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
