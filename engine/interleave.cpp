#include "engine/interleave.h"

namespace lm {

// One copy of each loop per instruction set level; the loader picks the best the CPU runs.
// Sanitizer builds keep one plain copy: under the thread sanitizer the loader runs the
// instrumented picker before the runtime is up, and it crashes.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LM_VECTOR_CLONES
#else
#define LM_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

LM_VECTOR_CLONES
void deinterleaveStereo(const float* __restrict block, float* __restrict left, float* __restrict right,
                        uint32_t frames) {
  for (uint32_t j = 0; j < frames; ++j) {
    left[j] = block[2 * static_cast<size_t>(j)];
    right[j] = block[2 * static_cast<size_t>(j) + 1];
  }
}

LM_VECTOR_CLONES
void interleaveStereo(float* __restrict block, const float* __restrict left, const float* __restrict right,
                      uint32_t frames) {
  for (uint32_t j = 0; j < frames; ++j) {
    block[2 * static_cast<size_t>(j)] = left[j];
    block[2 * static_cast<size_t>(j) + 1] = right[j];
  }
}

}  // namespace lm
