#include "engine/interleave.h"

#include <immintrin.h>

namespace lm {
namespace {

// One copy of each loop per instruction set level; the loader picks the best the CPU runs.
// Sanitizer builds keep one plain copy: under the thread sanitizer the loader runs the
// instrumented picker before the runtime is up, and it crashes.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LM_VECTOR_CLONES
#else
#define LM_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

LM_VECTOR_CLONES
void deinterleaveLoop(const float* __restrict block, float* __restrict left, float* __restrict right,
                      uint32_t frames) {
  for (uint32_t j = 0; j < frames; ++j) {
    left[j] = block[2 * static_cast<size_t>(j)];
    right[j] = block[2 * static_cast<size_t>(j) + 1];
  }
}

LM_VECTOR_CLONES
void interleaveLoop(float* __restrict block, const float* __restrict left, const float* __restrict right,
                    uint32_t frames) {
  for (uint32_t j = 0; j < frames; ++j) {
    block[2 * static_cast<size_t>(j)] = left[j];
    block[2 * static_cast<size_t>(j) + 1] = right[j];
  }
}

// Blocks reach the engine on 16-byte boundaries but seldom on a cache line: a pipe frame's
// samples follow a 16-byte header, and shared-memory slots are multiples of 16 bytes. A vector
// straddling two cache lines costs a second access, which made the copies a third slower. With
// AVX-512 the block is read and written in cache-line vectors instead, and the view that starts
// at the block is built in registers. Chunks of 16 frames: 32 floats, 16 per plane.
constexpr uint32_t kChunkFrames = 16;

bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

// Floats from the cache line's start to the block: 4, 8 or 12 when realigning pays, else 0.
int realignShift(const float* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  if (address % 16 != 0 || address % 64 == 0 || !hasAvx512()) return 0;
  return static_cast<int>(address % 64 / sizeof(float));
}

// `a` after `b` in one 32-float register pair, moved down by kCount floats: the 16 from
// b[kCount] on. (The unmasked intrinsic passes an undefined vector, which GCC warns about.)
template <int kCount>
[[gnu::target("avx512f")]] __m512i shiftedPair(__m512i a, __m512i b) {
  return _mm512_maskz_alignr_epi32(__mmask16(0xFFFF), a, b, kCount);
}

template <int kShift>
[[gnu::target("avx512f")]] void deinterleaveRealigned(const float* block, float* left, float* right,
                                                      uint32_t chunks) {
  const float* line = block - kShift;
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  // The first and last lines hold floats outside the block: masked loads leave them alone.
  __m512i low = _mm512_castps_si512(_mm512_maskz_load_ps(__mmask16(0xFFFF << kShift), line));
  for (uint32_t k = 0; k < chunks; ++k) {
    const float* next = line + 2 * kChunkFrames * k;
    const __m512i middle = _mm512_castps_si512(_mm512_load_ps(next + 16));
    const __m512 highFloats = k + 1 < chunks ? _mm512_load_ps(next + 32)
                                             : _mm512_maskz_load_ps(__mmask16((1u << kShift) - 1), next + 32);
    const __m512i high = _mm512_castps_si512(highFloats);
    const __m512 first = _mm512_castsi512_ps(shiftedPair<kShift>(middle, low));
    const __m512 second = _mm512_castsi512_ps(shiftedPair<kShift>(high, middle));
    _mm512_storeu_ps(left + kChunkFrames * k, _mm512_permutex2var_ps(first, even, second));
    _mm512_storeu_ps(right + kChunkFrames * k, _mm512_permutex2var_ps(first, odd, second));
    low = high;
  }
}

template <int kShift>
[[gnu::target("avx512f")]] void interleaveRealigned(float* block, const float* left, const float* right,
                                                    uint32_t chunks) {
  float* line = block - kShift;
  const __m512i front = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i back = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  // Each line takes the tail of the previous frames' vector and the head of the next one; the
  // first and last lines are written only where they overlap the block.
  __m512i previous = _mm512_setzero_si512();
  for (uint32_t k = 0; k < chunks; ++k) {
    const __m512 l = _mm512_loadu_ps(left + kChunkFrames * k);
    const __m512 r = _mm512_loadu_ps(right + kChunkFrames * k);
    const __m512i first = _mm512_castps_si512(_mm512_permutex2var_ps(l, front, r));
    const __m512i second = _mm512_castps_si512(_mm512_permutex2var_ps(l, back, r));
    float* next = line + 2 * kChunkFrames * k;
    const __m512 opening = _mm512_castsi512_ps(shiftedPair<16 - kShift>(first, previous));
    if (k == 0) {
      _mm512_mask_store_ps(next, __mmask16(0xFFFF << kShift), opening);
    } else {
      _mm512_store_ps(next, opening);
    }
    _mm512_store_ps(next + 16, _mm512_castsi512_ps(shiftedPair<16 - kShift>(second, first)));
    previous = second;
  }
  _mm512_mask_store_ps(line + 2 * kChunkFrames * chunks, __mmask16((1u << kShift) - 1),
                       _mm512_castsi512_ps(shiftedPair<16 - kShift>(previous, previous)));
}

// Runs `realigned<shift>` over the whole chunks and returns the frames it covered.
template <typename Realigned>
uint32_t realignedChunks(const float* block, uint32_t frames, Realigned&& realigned) {
  const uint32_t chunks = frames / kChunkFrames;
  if (chunks == 0) return 0;
  switch (realignShift(block)) {
    case 4: realigned(std::integral_constant<int, 4>{}, chunks); break;
    case 8: realigned(std::integral_constant<int, 8>{}, chunks); break;
    case 12: realigned(std::integral_constant<int, 12>{}, chunks); break;
    default: return 0;
  }
  return chunks * kChunkFrames;
}

}  // namespace

void deinterleaveStereo(const float* block, float* left, float* right, uint32_t frames) {
  const uint32_t done = realignedChunks(block, frames, [&](auto shift, uint32_t chunks) {
    deinterleaveRealigned<shift()>(block, left, right, chunks);
  });
  if (done < frames) {
    deinterleaveLoop(block + 2 * static_cast<size_t>(done), left + done, right + done, frames - done);
  }
}

void interleaveStereo(float* block, const float* left, const float* right, uint32_t frames) {
  const uint32_t done = realignedChunks(block, frames, [&](auto shift, uint32_t chunks) {
    interleaveRealigned<shift()>(block, left, right, chunks);
  });
  if (done < frames) {
    interleaveLoop(block + 2 * static_cast<size_t>(done), left + done, right + done, frames - done);
  }
}

}  // namespace lm
