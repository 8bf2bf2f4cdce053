#pragma once
// Moving one engine channel between an interleaved block and a plane. Common channel counts
// get a stride known at compile time, which lets the compiler vectorise the strided copies.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace lm {

template <typename Fn>
inline void withStride(uint32_t stride, Fn&& fn) {
  switch (stride) {
    case 1: return fn(std::integral_constant<uint32_t, 1>{});
    case 2: return fn(std::integral_constant<uint32_t, 2>{});
    case 4: return fn(std::integral_constant<uint32_t, 4>{});
    case 6: return fn(std::integral_constant<uint32_t, 6>{});
    case 8: return fn(std::integral_constant<uint32_t, 8>{});
    default: return fn(stride);
  }
}

inline void readChannel(const float* block, uint32_t stride, uint32_t channel, float* plane,
                        uint32_t frames) {
  const float* in = block + channel;
  withStride(stride, [&](auto step) {
    for (uint32_t j = 0; j < frames; ++j) plane[j] = in[static_cast<size_t>(j) * step];
  });
}

inline void writeChannel(float* block, uint32_t stride, uint32_t channel, const float* plane,
                         uint32_t frames) {
  float* out = block + channel;
  withStride(stride, [&](auto step) {
    for (uint32_t j = 0; j < frames; ++j) out[static_cast<size_t>(j) * step] = plane[j];
  });
}

// A chain that covers every channel of the block in order moves whole frames at once, which
// vectorises where single strided channels cannot.
inline bool coversWholeFrames(const std::vector<uint32_t>& channels, uint32_t stride) {
  if (channels.size() != stride) return false;
  for (uint32_t i = 0; i < stride; ++i) {
    if (channels[i] != i) return false;
  }
  return true;
}

// Stereo blocks, the common case, split into and join from two planes with the widest vector
// instructions the CPU has; a block that starts inside a cache line is still read and written
// in whole lines where the CPU allows.
void deinterleaveStereo(const float* block, float* left, float* right, uint32_t frames);
void interleaveStereo(float* block, const float* left, const float* right, uint32_t frames);

inline void readChannels(const float* block, uint32_t stride, const std::vector<uint32_t>& channels,
                         float* const* planes, uint32_t frames) {
  if (stride == 2 && coversWholeFrames(channels, stride)) return deinterleaveStereo(block, planes[0], planes[1], frames);
  for (size_t i = 0; i < channels.size(); ++i) readChannel(block, stride, channels[i], planes[i], frames);
}

// Whole frames of `channels` channels, one plane each, in order.
inline void interleavePlanes(float* block, const float* const* planes, uint32_t channels, uint32_t frames) {
  if (channels == 2) return interleaveStereo(block, planes[0], planes[1], frames);
  for (uint32_t c = 0; c < channels; ++c) writeChannel(block, channels, c, planes[c], frames);
}

inline void writeChannels(float* block, uint32_t stride, const std::vector<uint32_t>& channels,
                          const float* const* planes, uint32_t frames) {
  if (coversWholeFrames(channels, stride)) return interleavePlanes(block, planes, stride, frames);
  for (size_t i = 0; i < channels.size(); ++i) writeChannel(block, stride, channels[i], planes[i], frames);
}

inline void fillChannel(float* block, uint32_t stride, uint32_t channel, float value,
                        uint32_t frames) {
  float* out = block + channel;
  for (uint32_t j = 0; j < frames; ++j) out[static_cast<size_t>(j) * stride] = value;
}

inline void scalePlane(float* plane, uint32_t frames, float gain) {
  for (uint32_t j = 0; j < frames; ++j) plane[j] *= gain;
}

}  // namespace lm
