/*
 * Defines the shared stream state, status mutex, last play generation and running decoder.
 */
#include "audio/audio_state.h"

namespace lm {

Shared g;
std::mutex gStatusMutex;
uint32_t gGen = 0;
std::unique_ptr<Decoder> gDecoder;

}  // namespace lm
